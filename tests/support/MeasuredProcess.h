#pragma once
// A program of the tests run as a process of its own, so that its peak
// memory is its own and nothing the test itself holds. The sanitizer's
// quarantine is kept small and its leak check off: freed memory counts as
// freed, as it would in the program.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The words of the process's standard output; empty when it did not end
// within LimitMs.
inline QStringList RunMeasuredProcess(const QString &Program, const QStringList &Arguments, int LimitMs = 120000)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":quarantine_size_mb=8:detect_leaks=0"));
    process.setProcessEnvironment(env);
    process.start(Program, Arguments);
    if (!process.waitForFinished(LimitMs)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(u' ');
}
