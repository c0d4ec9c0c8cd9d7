#pragma once
#include <QByteArray>
#include <QString>

// Absolute path of a file under tests/fixtures/.
QString FixturePath(const QString &relative);

// Compiles a gettext catalog with msgfmt into
// <root>/<lang>/LC_MESSAGES/<domain>.mo; false when msgfmt fails.
bool CompileCatalog(const QString &root, const QString &lang, const QString &domain, const QByteArray &po);
