// A second start of either real program hands over to the first and ends.
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUdpSocket>

#include "support/window_harness.h"

namespace {

// Binding to port 0 lets the system pick a free loopback port, which is returned. The socket
// closes on return, so the port is only likely to be free when the program binds it.
uint16_t FreeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// One program under test: its binary name, the window class that also names its raise socket file,
// and two messages looked for on standard error.
struct Program {
    const char* name;
    const char* windowClass;
    const char* running;  // what the second start says
    const char* raised;   // what the first says when it comes forward
};

class SingleInstance : public ::testing::TestWithParam<Program> {};

// Runs the same test for both programs, naming each instance after its binary.
INSTANTIATE_TEST_SUITE_P(BothPrograms, SingleInstance,
                         ::testing::Values(Program{"rigvane", "TarnwellRigvane", "Rigvane已经在运行",
                                                   "raised at the request of a second start"},
                                           Program{"scoutrel", "TarnwellScoutrel", "Scoutrel已经在运行",
                                                   "raised at the request of a second start"}),
                         [](const ::testing::TestParamInfo<Program>& param) { return std::string(param.param.name); });

TEST_P(SingleInstance, SecondStartRaisesTheFirstWindowAndExits) {
    const Program& p = GetParam();
    gui_test::TempFolder folder;
    gui_test::WriteConfig(folder.File("config.ini"), "[COMMON]\nSHOWDEBUG=1\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A runtime folder of its own: neither an operator's Rigvane nor a parallel test interferes.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(folder.path()));
    // The offscreen platform lets both programs create windows without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString program = QStringLiteral(BIN_DIR "/") + QString::fromLatin1(p.name);
    // Both processes get these same arguments, so the second start differs from the first only in
    // coming later.
    const QStringList args{QStringLiteral("--config"),           QString::fromStdString(folder.File("config.ini")),
                           QStringLiteral("--station-udp-port"), QString::number(FreeUdpPort()),
                           QStringLiteral("--board-udp-port"),   QString::number(FreeUdpPort())};

    QProcess first;
    first.setProcessEnvironment(env);
    first.setWorkingDirectory(QString::fromStdString(folder.path()));  // Scoutrel's log.txt
    first.start(program, args);
    ASSERT_TRUE(first.waitForStarted(10000));
    // The first instance is ready for a second start once its raise socket exists.
    const QString socket = QString::fromStdString(folder.File(p.windowClass));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 20000));

    QProcess second;
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(QString::fromStdString(folder.path()));
    second.start(program, args);
    // The second start must end by itself with exit code 0 and print its running message on
    // standard error.
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains(p.running));

    QByteArray firstErrors;
    // Standard error arrives in pieces, so the text is gathered across polls and searched as a
    // whole.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            firstErrors += first.readAllStandardError();
            return firstErrors.contains(p.raised);
        },
        10000))
        << firstErrors.toStdString();
    // The first instance is still running after being raised.
    EXPECT_EQ(first.state(), QProcess::Running);
    // terminate asks it to quit; if it has not finished within 10 seconds it is killed, so no
    // process outlives the test.
    first.terminate();
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished(5000);
    }
}

}  // namespace
