#pragma once
// Which messages a mail job converts (the job's message filter), and whether
// an attachment is a picture that the message's HTML body shows inline.
#include "model/MailMsgIntf.h"

#include <QStringList>
#include <memory>

class TMsgFilterProperties;

// The addresses of the url() references in a CSS text, quotes removed.
QStringList CssUrls(const QString &Css);

// Tells the pictures that a message's HTML body shows: the sources and
// alternative texts of its <img> elements, the sources of its VML picture
// data and fills, and its background pictures. Keeps the last message it
// parsed.
class TMailHTMLImage
{
public:
    bool IsHTMLNeedImage(const std::shared_ptr<IMailMessage> &Msg, const std::shared_ptr<IMailAttach> &Attach);

    // The picture references of an HTML text: per <img>, its source and its
    // alternative text (in that order), then every VML picture source, then
    // the background pictures (background attributes, then the url() of
    // style attributes and style sheets).
    static QStringList ImageReferences(const QString &HTML);

private:
    std::weak_ptr<IMailMessage> FMsg; // the message parsed last, not kept alive
    bool FParsed = false;
    QStringList FReferences;
};

class TMsgFilter
{
public:
    explicit TMsgFilter(const TMsgFilterProperties *Properties) : FProperties(Properties) {}
    // True when the filter is off or the message meets every condition set.
    bool Allow(const std::shared_ptr<IMailMessage> &Msg);

private:
    const TMsgFilterProperties *FProperties; // the job's, not owned
    std::unique_ptr<TMailHTMLImage> FHTMLImage;
};
