#pragma once
// The outside programs that tests start, each with the Debian package that
// installs it; scripts/install-deps.sh installs them all. A test that needs
// one the machine lacks fails and names the package: a test that skipped
// instead would pass on a machine that never ran it.
#include <QStandardPaths>
#include <QString>
#include <gtest/gtest.h>

// The Debian package of Program; empty for a program no test starts.
inline QString PackageOfTool(const QString &Program)
{
    static const struct
    {
        const char *Program, *Package;
    } tools[] = {
        {"qpdf", "qpdf"},
        {"pdfinfo", "poppler-utils"},
        {"pdfsig", "poppler-utils"},
        {"pdftotext", "poppler-utils"},
        {"pdffonts", "poppler-utils"},
        {"tiffinfo", "libtiff-tools"},
        {"identify", "imagemagick"},
        {"unzip", "unzip"},
        {"zip", "zip"},
        {"soffice", "libreoffice-writer-nogui"},
        {"Xvfb", "xvfb"},
        {"openbox", "openbox"},
        {"xauth", "xauth"},
        {"msgfmt", "gettext"},
        {"openssl", "openssl"},
    };
    for (const auto &tool : tools)
        if (Program == QLatin1String(tool.Program))
            return QLatin1String(tool.Package);
    return QString();
}

// Empty when Program is installed; else the message a test fails with.
inline QString MissingTool(const QString &Program)
{
    if (!QStandardPaths::findExecutable(Program).isEmpty())
        return QString();
    const QString package = PackageOfTool(Program);
    return Program + QStringLiteral(" is not installed: the Debian package ")
           + (package.isEmpty() ? QStringLiteral("that has it") : package)
           + QStringLiteral(" installs it (scripts/install-deps.sh installs every package the tests need)");
}

// Fails the test (returning from it) when Program is not installed.
#define REQUIRE_TOOL(Program)                                                                                          \
    do {                                                                                                               \
        const QString missingTool_ = MissingTool(QStringLiteral(Program));                                            \
        if (!missingTool_.isEmpty())                                                                                   \
            FAIL() << missingTool_.toStdString();                                                                      \
    } while (0)
