/*
 * Tests the trimmed text of the edit and, for a relative name, shows the message before giving the
 * edit focus with its text selected for retyping.
 */
#include "framework/FolderPathCheck.h"

#include "framework/GuiUtils.h"
#include "dmProject.h"

#include <QDir>
#include <QLineEdit>

bool CheckFullFolderPath(QLineEdit *Edit)
{
    const QString text = Edit->text().trimmed();
    if (text.isEmpty() || QDir::isAbsolutePath(text))
        return true;
    ShowMessage(Tr("Folder name must be fully qualified (with full path name)") + QStringLiteral("\r\n") + text, 0);
    Edit->setFocus();
    Edit->selectAll();
    return false;
}
