#pragma once

#include <string>

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace orbisend::testing {

// Real multicast runs only inside a network namespace of the test's own: the test binary runs
// itself again there (unshare -rn), where setup builds the network first, for the tests filter
// names. Outside such a namespace nothing may multicast.
inline bool insideOwnNetworkNamespace() { return qEnvironmentVariableIsSet("ORBISEND_INSIDE_NETNS"); }

struct NamespaceRun {
    bool made = false; // false: no namespace can be made here, and output says why
    int exitCode = 0;
    std::string output;
    bool passed() const { return made && exitCode == 0 && output.find("[  PASSED  ] 1 test") != std::string::npos; }
};

inline NamespaceRun rerunInsideNetworkNamespace(const std::string& setup, const std::string& filter)
{
    QProcess inner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ORBISEND_INSIDE_NETNS", "1");
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start("unshare",
        {"-rn", "sh", "-c", QString::fromStdString(setup + " && exec \"$0\" --gtest_filter=" + filter),
            QCoreApplication::applicationFilePath()});
    if (!inner.waitForStarted(5000) || !inner.waitForFinished(60000))
        return {false, -1, "unshare -rn did not run"};
    const QByteArray output = inner.readAll();
    const bool ran = inner.exitCode() == 0 || output.contains("[ RUN      ]");
    return {ran, inner.exitCode(), output.toStdString()};
}

} // namespace orbisend::testing
