// orbisend-cli with unencrypted links, so that scripts/bench can put the cost of TLS beside the
// same build's plain link. Built with the benchmarks only; never installed or shipped.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <unistd.h>

#include "app/console/OrbisendCli.h"
#include "bench/PlainLinkSecurity.h"
#include "platform/qt/QtRunLoop.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray runtime = QDir::tempPath().toUtf8() + "/orbisend-runtime-" + QByteArray::number(getuid());
        QDir().mkpath(QString::fromUtf8(runtime));
        QFile::setPermissions(
            QString::fromUtf8(runtime), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    QCoreApplication application(argc, argv);
    orbisend::QtRunLoop loop;
    orbisend::ScopedMainRunLoop installed(loop);
    orbisend::OrbisendCli cli(
        loop, [&loop](int code) { loop.quit(code); }, orbisend::makePlainLinkSecurity());
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (const std::optional<int> code = cli.start(std::move(arguments)))
        return *code;
    return loop.exec();
}
