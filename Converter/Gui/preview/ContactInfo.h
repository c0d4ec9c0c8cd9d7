#pragma once
// The contact card of the preview: an HTML page made from the built-in
// template "CONTACT_PREVIEW_TEMPLATE", whose macros name contact fields.
// Every field text is HTML-encoded; the notes are shown as text; the
// contact's picture stays bytes and is served to the page under "avatar".
#include "model/ContactIntf.h"

#include <QHash>
#include <QString>

// The macro names of the template and the contact fields they stand for.
class TContactHash
{
public:
    TContactHash();
    // The field of a macro name as written (upper case); -1 for a name that
    // is not one of them.
    int GetField(const QString &Key) const;

private:
    QHash<QString, int> FMacroHash;
};

// The pictures a page shows, by the name the page asks for; the value is
// the picture's bytes and its content type.
struct TPagePicture
{
    QByteArray Data;
    QByteArray ContentType;
};
using TPagePictures = QHash<QString, TPagePicture>;

class TContactInfo
{
public:
    // The card page of Contact; its picture goes into Images under
    // "avatar" (the contact's own, else the built-in one), replacing the
    // previous card's.
    QString BuildHTML(IContact &Contact, TPagePictures &Images);
    // The same over a template given as text (tests).
    QString BuildHTML(IContact &Contact, TPagePictures &Images, const QString &Template);

private:
    TContactHash FContactHash;
};
