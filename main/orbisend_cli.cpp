#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdlib>
#include <unistd.h>

#include "app/console/OrbisendCli.h"
#include "platform/qt/QtRunLoop.h"

int main(int argc, char** argv)
{
    // Without a desktop session there is no runtime folder; Qt would warn on every start.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray runtime = QDir::tempPath().toUtf8() + "/orbisend-runtime-" + QByteArray::number(getuid());
        QDir().mkpath(QString::fromUtf8(runtime));
        QFile::setPermissions(
            QString::fromUtf8(runtime), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    // Images are decoded with Qt's codecs, which need no display: without the platform plugin and
    // its fonts the command starts in a fraction of the time and memory.
    QCoreApplication application(argc, argv);
    orbisend::QtRunLoop loop;
    orbisend::ScopedMainRunLoop installed(loop);
    orbisend::OrbisendCli cli(loop, [&loop](int code) { loop.quit(code); });
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (const std::optional<int> code = cli.start(std::move(arguments)))
        return *code;
    return loop.exec();
}
