// Precompiled for the targets that use QtGui (pictures, fonts, painting).
#pragma once

#include "CoreHeaders.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
