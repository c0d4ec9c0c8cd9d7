#pragma once
// The renderer that turns a message page into paged output (PDF and the
// other page formats). It lives in the rendering layer above this one, which
// installs its factory at start-up (RegisterHTMLModules); a mail output task
// for paged formats makes one renderer for its whole run, answers its three
// requests (the page as lines or as a stream, the pictures) and calls the
// renderer's Convert for every output file.
#include "ConvMan.h"

#include <QByteArray>
#include <QIODevice>
#include <QStringList>
#include <functional>
#include <memory>

class THTMLConvertProperties;

class IMailPageRenderer
{
public:
    // The page text of FileName as a stream (the renderer frees it); none:
    // the file itself is read.
    using TGetStreamEvent = std::function<std::unique_ptr<QIODevice>(const QString &FileName)>;
    // A picture the page refers to (Src as written); false: none given.
    using TGetImageEvent = std::function<bool(QObject *Sender, const QString &Src, QByteArray &Data)>;
    // The page text of FileName as lines; false: none given.
    using TGetStringsEvent = std::function<bool(const QString &FileName, QStringList &Lines)>;

    virtual ~IMailPageRenderer() = default;
    // The renderer as a task: Convert(Source, Dest, ...) writes the page
    // that the requests give for Source into Dest.
    virtual TCustomTask &RendererTask() = 0;
    virtual void SetOnGetStrings(TGetStringsEvent E) = 0;
    virtual void SetOnGetStream(TGetStreamEvent E) = 0;
    virtual void SetOnGetImage(TGetImageEvent E) = 0;
};

// Makes a renderer over the job's HTML options (not owned; they outlive it).
using TMailRendererFactory = std::function<std::unique_ptr<IMailPageRenderer>(THTMLConvertProperties *Properties)>;

// Installed once at start-up by the rendering layer.
void SetMailRendererFactory(TMailRendererFactory Factory);
// A new renderer; raises when the rendering layer is not installed.
std::unique_ptr<IMailPageRenderer> CreateMailRenderer(THTMLConvertProperties *Properties);
