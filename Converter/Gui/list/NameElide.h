#pragma once
// File names cut to a cell: a folder's names often share a long start and
// end ("msg-export-0001-from-the-server.eml"), and a cut in the middle
// leaves every one of them reading alike. The cut keeps what tells a name
// from the names beside it.
#include <QString>

class QFontMetrics;

// The part of Name that differs from both neighbours (either may be empty:
// the first or last row), widened to the whole run of letters or of digits
// it falls in, so that a number reads whole ("00123", not "3"). Start and
// End are positions in Name; Start == End when nothing differs.
void DifferingPart(const QString &Name, const QString &Before, const QString &After, int &Start, int &End);

// Name cut to Room pixels in Metrics with "…": cut in its middle when that
// leaves its differing part whole, else from its start ("…0123.eml",
// "…t-0123-from-the…") so that the differing part stays in view.
QString ElideKeepingDifference(const QString &Name, const QString &Before, const QString &After,
                               const QFontMetrics &Metrics, int Room);
