#pragma once
#include <QString>

// Absolute path of a file under tests/fixtures/.
QString FixturePath(const QString &relative);
