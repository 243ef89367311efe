#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace velmo {

class SymbolView;

// The upper-cased caption over a group of content, with an optional symbol
// before it; in the brand accent or the secondary text colour.
class VelmoSectionHeader : public QWidget
{
    Q_OBJECT
public:
    explicit VelmoSectionHeader(const QString &title, bool accent = false,
                                std::optional<QString> systemImage = std::nullopt, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    bool accent() const { return m_accent; }
    void setAccent(bool accent);
    std::optional<QString> systemImage() const { return m_systemImage; }
    void setSystemImage(std::optional<QString> systemImage);

    QLabel *titleLabel() const { return m_titleLabel; }
    SymbolView *symbolView() const { return m_symbol; }

private:
    void updateTone();

    QString m_title;
    bool m_accent;
    std::optional<QString> m_systemImage;
    SymbolView *m_symbol;
    QLabel *m_titleLabel;
};

} // namespace velmo
