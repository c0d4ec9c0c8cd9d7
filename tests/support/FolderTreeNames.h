#pragma once
// What a user reads of a folder's rows in the folder tree: each row's name
// as the tree paints it. A row reads by name when its text starts inside
// the pane and is the name itself, or, only when the pane has no room for
// the whole name, a cut of it that keeps some of its letters and reads
// unlike the cuts of the rows beside it.
#include "main/ShellFolderTree.h"

#include <QFontMetrics>
#include <QIcon>
#include <QSet>
#include <QStyle>
#include <QStyleOptionViewItem>

// The faults of the rows of Folder (empty when each reads by name); Shown
// gets each row as "name: shown". Call on the tree's thread.
inline QString FolderRowFaults(TShellFolderTree &Tree, const QString &Folder, QStringList *Shown = nullptr)
{
    const QModelIndex parent = Tree.Model()->index(Folder);
    const int rows = Tree.Model()->rowCount(parent);
    if (!parent.isValid() || rows == 0)
        return Folder + QStringLiteral(": no rows; ");
    QString faults;
    QSet<QString> seen;
    const QRect pane = Tree.viewport()->rect();
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = Tree.Model()->index(row, 0, parent);
        const QString name = index.data(Qt::DisplayRole).toString();
        const QString shown = Tree.ShownName(index);
        if (Shown)
            *Shown << name + QStringLiteral(": ") + shown;
        const QRect rect = Tree.visualRect(index);
        if (!rect.isValid() || shown.isEmpty()) {
            faults += name + QStringLiteral(": not shown; ");
            continue;
        }
        // Where the style puts the text in the row.
        QStyleOptionViewItem option;
        option.initFrom(Tree.viewport());
        option.rect = rect;
        option.font = index.data(Qt::FontRole).canConvert<QFont>() ? index.data(Qt::FontRole).value<QFont>() : Tree.font();
        option.fontMetrics = QFontMetrics(option.font);
        option.text = name;
        option.icon = index.data(Qt::DecorationRole).value<QIcon>();
        option.decorationSize = Tree.iconSize().isValid() ? Tree.iconSize() : QSize(16, 16);
        option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
        const QRect text = Tree.style()->subElementRect(QStyle::SE_ItemViewItemText, &option, &Tree);
        const int margin = Tree.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &Tree) + 1;
        if (text.left() < pane.left() || text.left() + option.fontMetrics.horizontalAdvance(QStringLiteral("Wm")) > pane.right())
            faults += QStringLiteral("%1: starts at %2, the pane is 0..%3; ").arg(name).arg(text.left()).arg(pane.right());
        if (seen.contains(shown))
            faults += QStringLiteral("%1: reads \"%2\" as another row does; ").arg(name, shown);
        seen.insert(shown);
        if (shown == name)
            continue;
        // The most room any sideways position gives this row's name.
        const int room = pane.width() - (text.left() - rect.left()) - 2 * margin;
        if (option.fontMetrics.horizontalAdvance(name) <= room)
            faults += QStringLiteral("%1: cut to \"%2\", though %3 px of %4 hold it; ")
                          .arg(name, shown)
                          .arg(option.fontMetrics.horizontalAdvance(name))
                          .arg(room);
        QString letters = shown;
        letters.remove(QChar(0x2026));
        if (!shown.contains(QChar(0x2026)) || letters.trimmed().size() < 3)
            faults += QStringLiteral("%1: reads \"%2\"; ").arg(name, shown);
    }
    return faults;
}

// The faults of the rows of each of Folders.
inline QString FolderRowFaults(TShellFolderTree &Tree, const QStringList &Folders, QStringList *Shown = nullptr)
{
    QString faults;
    for (const QString &folder : Folders)
        faults += FolderRowFaults(Tree, folder, Shown);
    return faults;
}
