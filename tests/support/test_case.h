#pragma once

#include <QObject>

#include <functional>

namespace velmo::test {

class FakeSecretStore;
class ManualClock;

// Base of every test class. Before each test function it gives the test a
// fresh world: empty standard and app-group defaults, no app data override, a
// fresh in-memory secret store and a manual clock at 2026-01-15 12:00:00 UTC
// in UTC. Derived classes override setUp()/tearDown() instead of declaring
// init()/cleanup() slots of their own.
class TestCase : public QObject
{
    Q_OBJECT
public:
    TestCase();
    ~TestCase() override;

protected:
    virtual void setUp() {}
    virtual void tearDown() {}

    FakeSecretStore &secrets();
    ManualClock &clock();

private slots:
    void init();
    void cleanup();

private:
    FakeSecretStore *m_secrets = nullptr;
    ManualClock *m_clock = nullptr;
};

using TestFactory = std::function<QObject *()>;
int registerTestClass(const char *name, TestFactory factory);

} // namespace velmo::test

// Registers a test class with the suite's runner. Use once per class, in its
// .cpp file.
#define VELMO_TEST_CLASS(Class) \
    static const int velmoTestRegistration_##Class = ::velmo::test::registerTestClass(#Class, [] { return new Class; });
