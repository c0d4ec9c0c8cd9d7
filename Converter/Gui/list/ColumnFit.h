#pragma once
// The widths of the file list's columns. Each column the view sizes is
// fitted to the texts of the rows in view and a few hundred around them,
// within the pane: the columns up to the stretch column (the subject of a
// mail list) share the pane, each keeping what a reader needs of it, and
// the stretch column takes what they leave; without one the fitted columns
// grow in proportion to fill the pane. A width the user set by hand is
// kept. A large list measures its columns in turns of the event loop, and
// rows shown before their details (a message's sender, subject...) came
// are fitted again once they have them: one fit, not one per batch.
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <vector>

class TFileViewTree;

class TColumnFit
{
public:
    // Letters of a text column a reader needs whole (a sender, a
    // recipient), and of a file name (cut, it keeps what tells it from the
    // names beside it).
    static constexpr int ReadableTextLetters = 24;
    static constexpr int ReadableNameLetters = 10;
    // The pause after the first details of the rows awaited before they
    // are fitted again.
    static constexpr int RefitPauseMs = 250;

    // View: the owner.
    explicit TColumnFit(TFileViewTree &View);

    // --- Widths set by hand (by the user, or from the settings where the
    // user set them): no fit changes them.
    bool IsByHand(int Column) const { return FHandColumns.contains(Column); }
    void SetByHand(int Column, bool Value);
    // Sets a width without counting it as set by hand (a zoom of the font
    // scales every column).
    void SetWidthKeepingHand(int Column, int Width);
    // A column's width changed: by the user unless a fit sets it.
    void SectionResized(int Column);
    // New columns: none set by hand, none stretching.
    void Reset();

    // The column that takes the room the others leave (its content is
    // elided); empty: none.
    void SetStretchField(const QString &FieldName) { FStretchField = FieldName; }
    QString StretchField() const { return FStretchField; }
    // Whether the next load fits the columns.
    bool NeedAutoFit() const { return FNeedAutoFit; }
    void SetNeedAutoFit(bool Value) { FNeedAutoFit = Value; }

    // Fits the columns now (a view not shown yet: when first shown).
    void FitColumns();
    // FitColumns (and a refit for the rows whose details are awaited when
    // AwaitDetails) now, or when Later in turns that a newer fit or load
    // drops.
    void FitLater(bool Later, bool AwaitDetails);
    // The details of the record's row came.
    void RecordUpdated(int RecNo);
    // The view's rows went (cleared, or replaced by a load).
    void ForgetRows() { FRefitRecs.clear(); }
    // The details of the rows arrived (or will not come): a fit still
    // waiting for the rows first shown is made now.
    void DetailsFinished();
    // The pane's width changed, or the view showed.
    void Resized();
    void Shown();

    // Shares Room among columns of the Natural widths: one common limit
    // cuts the widest first, none below its Floor (the sum may then pass
    // the room).
    static std::vector<int> ShareRoom(const std::vector<int> &Natural, const std::vector<int> &Floor, int Room);

private:
    // A step of a fit made in turns: a column measured, or the columns
    // fitted with the measures; nothing when a newer fit or load came.
    void FitStep(quint64 Fit);
    // FitWidths, and a refit when rows in view still await their details.
    void FitMeasured(const std::vector<int> *Natural);
    // The fit itself, with the widths Natural gives for the columns it
    // measured (-1 for those it did not): false when it measured nothing
    // (the view not shown, no row of a record in view).
    bool FitWidths(const std::vector<int> *Natural);
    // The refit a pause after details came, unless a fit still measures.
    void RefitSoon();
    // The rows in view still without their details: the columns are fitted
    // once more when they have them, unless a width is set by hand
    // meanwhile.
    void AwaitDetailsForRefit();
    void RefitForDetails();
    // Gives the stretch column the room left of the pane (when it is not
    // set by hand); false when there is no such column.
    bool StretchColumn();
    int StretchColumnIndex() const;
    // The least width of the stretch column.
    int MinStretchWidth(int Column) const;
    // The width a date column needs for the folder's widest date.
    int WidestDateWidth(int Column) const;
    // The least width a fit leaves a column: its text of usual length
    // whole; INT_MAX for dates and numbers, which keep their whole width.
    int ReadableWidth(int Column) const;
    // The average width of a letter in the bold of recent rows.
    int BoldCharWidth() const;

    TFileViewTree &FView;
    QSet<int> FHandColumns;
    QString FStretchField;
    bool FNeedAutoFit = true;
    // Set while the fit sizes the columns: any other change of a width is
    // the user's.
    bool FSizingColumns = false;
    // A fit was asked for while the view had no width of its own yet.
    bool FFitWhenShown = false;
    // The last fit gave the stretch column the rest of the pane: it
    // follows the pane's width.
    bool FStretching = false;
    // The records of the rows first shown whose details the next fit waits
    // for; empty when no fit waits.
    QSet<int> FRefitRecs;
    // A refit of the rows whose details came is on its way.
    bool FRefitSoon = false;
    // The fit made in turns: its number (every fit takes the next), the
    // load it fits, its columns' measures and the next column to measure;
    // the one still measuring (0 when none).
    quint64 FFitId = 0;
    quint64 FFitLoad = 0;
    quint64 FFitRunning = 0;
    std::vector<int> FFitNatural;
    int FFitNext = 0;
    bool FFitAwaitDetails = false;
};
