#pragma once
// The mail list of the main window ("EMLBrowse" in the scheme's layout): the
// checkable list of TListBrowseFrame over the mail store, its columns in the
// mail order (File name, Date, Sender, To, Subject, then the file columns),
// a paper clip for messages with attachments, the folder listed again when
// the Sender IP column is switched on (the workers skip the addresses while
// it is hidden), and a mail file named from outside shown even when no row
// has it.
#include "framework/GuiUtils.h"
#include "list/frListBrowse.h"

class TEMLBrowseFrame : public TListBrowseFrame
{
    Q_OBJECT
public:
    explicit TEMLBrowseFrame(QWidget *Parent = nullptr);

    void Init(TxmlNode *Node) override;
    // Focuses the file's row; a file that exists but has no row (filtered
    // out, or in another folder) is still reported as the focused file.
    void Locate(const QString &FileName) override;

    const TPngCollection &Pictures() const { return icEML; }

protected:
    void ColumnToggled(QAction *Item) override;

private:
    void PaintAttach(QPainter &Canvas, const QRect &Rect);
    // Moves the columns into the store's mail order.
    void ArrangeColumns();

    TPngCollection icEML; // "attach": the paper clip
};

void RegisterEMLBrowse();
