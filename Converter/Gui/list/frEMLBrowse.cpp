#include "list/frEMLBrowse.h"

#include "FileNameBytes.h"
#include "ClassMan.h"
#include "list/EMLFileStore.h"
#include "dmProject.h"
#include "framework/SVGImageMan.h"

#include <QAction>
#include <QFileInfo>
#include <QPainter>

namespace {
constexpr int AttachSize = 16;
}

TEMLBrowseFrame::TEMLBrowseFrame(QWidget *Parent) : TListBrowseFrame(Parent)
{
    icEML.Add(QStringLiteral("attach"), ToolbarIcon(QStringLiteral("attach")));
    // The view asks only for Boolean cells that are true: a message without
    // attachments shows nothing.
    View()->SetOnPaintBoolean([this](QObject *, QPainter &Canvas, const QRect &Rect, const TMemField *) {
        PaintAttach(Canvas, Rect);
    });
}

void TEMLBrowseFrame::Init(TxmlNode *Node)
{
    TListBrowseFrame::Init(Node);
    ArrangeColumns();
    // As in every mail reader: the subject takes the width the other
    // columns leave.
    View()->SetStretchField(QStringLiteral("Subject"));
}

void TEMLBrowseFrame::ArrangeColumns()
{
    const auto *store = dynamic_cast<const TEMLFileStore *>(Store());
    if (!store)
        return;
    TFileViewTree *view = View();
    QHeaderView *header = view->header();
    int visual = 0;
    for (const QString &name : store->ColumnOrder()) {
        for (int c = 0; c < view->Model()->columnCount(); ++c) {
            const TMemField *field = view->ColumnField(c);
            if (field && field->FieldName() == name) {
                header->moveSection(header->visualIndex(c), visual++);
                break;
            }
        }
    }
}

void TEMLBrowseFrame::PaintAttach(QPainter &Canvas, const QRect &Rect)
{
    const QIcon picture = FindPngByName(icEML, QStringLiteral("attach"));
    const QPoint centre = Rect.center();
    const QRect box(centre.x() - AttachSize / 2, centre.y() - AttachSize / 2, AttachSize, AttachSize);
    picture.paint(&Canvas, box);
}

void TEMLBrowseFrame::ColumnToggled(QAction *Item)
{
    if (!Item || !Item->isChecked())
        return;
    const TMemField *field = View()->ColumnField(Item->data().toInt());
    // The workers resolve the sending address only while its column shows.
    if (field && field->FieldName().compare(QLatin1String("SenderIP"), Qt::CaseInsensitive) == 0)
        Populate(false);
}

void TEMLBrowseFrame::Locate(const QString &FileName)
{
    TListBrowseFrame::Locate(FileName);
    bool onRow = false;
    const int node = View()->FocusedNode();
    if (node != TFileViewTree::NoNode && View()->NodeRecNo(node) > 0) {
        Store()->Locate(View()->NodeRecNo(node));
        onRow = Store()->fieldFilePath()->AsString() == FileName;
    }
    // A file named on the command line is previewed even without its row.
    if (!onRow && IsFilePath(FileName))
        FocusFile(FileName);
}

void RegisterEMLBrowse()
{
    RegisterClassByName(QStringLiteral("EMLBrowse"), MakeClassRef<TEMLBrowseFrame>());
}
