#pragma once
// RTF bodies as HTML (with picture files and automatic links), as plain text
// and as HTML with inline styles, through our own RTF reader.
#include <QString>

class TRTFHelper
{
public:
    // Hyperlinks the reader met in the current RTF.
    int AnchorCount = 0;

    // HTML (IsHTML) or plain text of Source. Pictures are written as files
    // named from ImgFolder (with a trailing "/"); without a folder no picture
    // file is written and no picture appears.
    QString RtfExport(const QString &source, const QString &imgFolder, bool isHTML);
};

QString RTFToHTML(const QString &source, const QString &imgFolder);
QString RTFToText(const QString &source);
// HTML with inline styles, or empty when Source is no RTF.
QString RTFToInlineHTML(const QString &source);
