#pragma once

#include <QWidget>

class QLabel;

namespace velmo {

// The product's name mark: the badge image and "Velmo" in the brand accent.
class VelmoWordmark : public QWidget
{
    Q_OBJECT
public:
    explicit VelmoWordmark(QWidget *parent = nullptr);

    QLabel *imageLabel() const { return m_image; }
    QLabel *textLabel() const { return m_text; }

private:
    void renderImage();

    QLabel *m_image;
    QLabel *m_text;
};

} // namespace velmo
