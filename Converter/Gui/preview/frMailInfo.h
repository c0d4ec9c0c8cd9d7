#pragma once
// The preview of one mail message: a header block (sender with a drawn
// avatar, date, subject, recipients and the attachment links) above three
// pages, the HTML body, the plain-text body and the raw headers, chosen in
// a strip of three cells at the bottom, and one page per attachment, opened
// from its link with the attachment tape (Save, Save all, Print) above it. It decides which body to show,
// shows an empty and a no-mail state, and answers the pictures its two
// HTML views ask for: its own pictures (avatar, labels), the message's
// parts, and web pictures, which stay blocked until the user allows them
// for the message in the bar above the body.
//
// The views are the safe views of MailWebView: a message never runs script
// or loads anything by itself, and only http, https and mailto links reach
// the desktop's opener.
#include "preview/ContactInfo.h"
#include "model/MailMsgIntf.h"
#include "message/MailPreviewRead.h"
#include "preview/MailWebView.h"
#include "preview/frInfo.h"

#include <QPointer>
#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QWebEngineUrlRequestJob;
class TMailAttachmentFrame;
class TMailAttachmentTapeFrame;
class TMailInfoImageTask;
class TPageGrid;
class TMailWebView;

// What "Save all" did.
struct TSaveAllResult
{
    QStringList Written;  // full paths of the files written
    QStringList Empty;    // attachments without content, not written
    QStringList Failed;   // "name: reason" of the ones that failed
    // The same as the user is told them: the file each was to be saved as,
    // with the reason (FileFailureLine).
    QStringList FailedFiles;
    // Why the attachments past the start of a large mail, not listed, were
    // not saved (the rest of the mail could not be read), or the reader's
    // word that the file, read to its end, ends inside the message (it may
    // have held attachments after the last one listed); empty when none.
    QString NotRead;
    // NotRead is the reader's word on a file read to its end.
    bool FileEnds = false;
    int Count = 0;        // the attachments there were
    bool Cancelled = false; // the user stopped it: the rest were not tried
    // A text for the user: how many were saved, and which were not.
    QString Summary() const;
    // The heading of the failure told when some were not saved or the mail
    // was not read whole.
    QString FailureHeading() const;
};

class TMailInfoFrame : public TInfoFrame
{
    Q_OBJECT
public:
    // The pages of the strip, in order.
    enum TPage { pgHTML = 0, pgText = 1, pgHeaders = 2 };
    static constexpr int HeaderInitialHeight = 150;
    // The body's least height when the header block is limited.
    static constexpr int MinBodyHeight = 140;
    // While an attachment's page shows, its document gets half the pane
    // besides this much for the page's own buttons; the header keeps at
    // least MinHeaderBesidePage and scrolls.
    static constexpr int AttachmentPageButtons = 48;
    static constexpr int MinHeaderBesidePage = 72;
    // Pictures drawn from "sys://" labels kept at most (the labels of a
    // page are few; a page naming thousands cannot grow the cache).
    static constexpr int MaxLabelPictures = 64;
    // A part larger than this is no picture the page shows.
    static constexpr qint64 MaxPictureBytes = qint64(32) << 20;

    explicit TMailInfoFrame(QWidget *Parent = nullptr);
    ~TMailInfoFrame() override;

    // Shows a message; none shows the no-mail state. Its bodies are made
    // here, on the window's thread: a file of any size goes through
    // ShowContent with its content made elsewhere (TEMLInfoFrame).
    virtual void Navigate(const std::shared_ptr<IMailMessage> &Msg);
    // Shows a message whose headers and bodies were made before; a body
    // made from its start only ends with a line saying the rest is not
    // shown.
    void ShowContent(const TMailPreviewContent &Content);
    // The empty state: "No mail to view".
    void ClearView();
    // The state of a file that could not be read: says so, and why (the
    // reader's message).
    void ShowUnreadable(const QString &Reason);
    // The state while a file is read beside the window: says so.
    void ShowReadingPage();
    // The HTML body as the view gets it. The reader decoded it from the
    // part's bytes (declared charset, else valid UTF-8, else windows-1252);
    // the view is told it is Unicode, so a charset the page declares in a
    // meta element cannot decode it a second time.
    virtual QString GetBodyHTML();

    // --- Attachments
    // Asks for a folder and saves every attachment there, then tells the
    // user what was saved.
    void SaveAllAttachments();
    // Saves every attachment of the shown message into Folder: names made
    // safe by the one sanitiser and kept inside Folder, a name met twice
    // numbered, never a file overwritten; an attachment without content
    // is reported, not written; one failure does not stop the others.
    // The reading and writing run beside the window, with a progress
    // window when they last (and Cancel).
    TSaveAllResult SaveAllAttachmentsTo(const QString &Folder);
    // The attachments of the shown message changed (joined or sized): the
    // header's list, the pages and the tape follow; the body stays.
    void RefreshAttachments();
    // The rest of the shown large mail could not be read (its file went
    // or changed meanwhile): the list says so, and why, in place of the
    // sizes still being counted.
    void SetWholePartsError(const QString &Reason);
    const QString &WholePartsError() const { return FWholePartsError; }
    // The attachment link of that index was clicked (-1: none): the tape
    // shows it and its page opens.
    void SelectAttachment(int Index);
    int SelectedAttachment() const { return FActiveAttach; }
    void SetOnAttachmentSelected(std::function<void(int Index)> E) { FOnAttachmentSelected = std::move(E); }

    // --- Pictures
    // Allows the web pictures of the shown message and shows the page again.
    void LoadRemotePictures();
    // The picture a page asks for (Part of the resolver rules): our own
    // pictures, "sys://" labels, the message's parts; web addresses are
    // never answered here.
    TMailResource ResolvePicture(const QString &Src);
    bool IsRemoteBarVisible() const;
    // The stops of the window's Tab ring, in order: the body (the page
    // shown: the mail's body, its text or headers, or the attachment's
    // document), the header's attachment links (each shows its focus), the
    // web-pictures bar's button when shown, the attachment tape's buttons
    // and the buttons of the attachment's page. Each shows when it has the
    // keys.
    QList<QWidget *> TabStops() override;
    // The control of the page shown that takes the keys and scrolls by
    // them.
    QWidget *DocumentWidget() override;
    // Ctrl+S: the attachment whose page is shown is saved (its file name
    // asked); without one, every attachment of the mail (Save all).
    void SaveByKey();
    // The attachment menu of the header's link Index (Save, Open, Print),
    // at At of the header view; also by the keyboard's menu key.
    QMenu *AttachmentMenu() const { return pmAttach; }
    void ShowAttachmentMenu(int Index, const QPoint &At);

    // --- State, for the owner and tests
    std::shared_ptr<IMailMessage> Message() const { return FMsg; }
    bool NoMail() const { return FNoMail; }
    bool ContactMode() const { return FContactMode; }
    int CurrentPage() const;
    void SelectPage(int Page);
    bool PageEnabled(int Page) const;
    QString HeaderHtml() const { return FHeaderHtml; }
    // The height the header page's content needs (0 before it is measured).
    int HeaderContentHeight() const { return FHeaderContent; }
    QString BodyHtmlShown() const { return FBodyHtml; }
    // The HTML views exist once web views are no longer held (see
    // HoldWebViews): until then these are none, and what the frame is
    // asked to show waits for them.
    bool HasViews() const { return BodyHTML != nullptr; }
    TMailWebView *BodyView() const { return BodyHTML; }
    TMailWebView *HeaderView() const { return HeaderHTML; }
    QPlainTextEdit *BodyTextView() const { return BodyText; }
    QPlainTextEdit *HeadersTextView() const { return HeadersText; }
    TPageGrid *PageStrip() const { return MailTabs; }
    TMailAttachmentTapeFrame *AttachmentTape() const { return Attachments; }
    // The page of attachment Index; none when the message has no such one.
    TMailAttachmentFrame *AttachmentPage(int Index) const;
    int AttachmentPageCount() const { return int(FAttachPages.size()); }
    TMailInfoImageTask *ImageTask() const { return FImageTask; }
    const TPagePictures &Pictures() const { return Images; }
    // Increases with every load of the body view that finished.
    int BodyLoads() const { return FBodyLoads; }

protected:
    void resizeEvent(QResizeEvent *Event) override;
    // Shows the card of a contact message.
    virtual void ShowContact() {}
    void SetContactMode(bool Value);
    void ShowNoMail();
    // Loads a page into the body view.
    void ShowBodyPage(const QString &Html);
    // Before the views exist: keeps Show to run when they are made (the
    // last one kept wins) and answers true; with the views, false.
    bool ShowWhenViewsMade(std::function<void()> Show);
    // The views were just made (the frame may already be shown).
    virtual void OnViewsMade() {}

    std::shared_ptr<IMailMessage> FMsg;
    TPagePictures Images;

private:
    // A page that says what state the pane is in, and why.
    void ShowStatePage(const QString &Heading, const QString &Reason);
    // Save all's step for one attachment (on the worker).
    static void SaveOneAttachment(IMailAttach &Attach, int Index, const QString &Folder, class TAttachmentWork &Work,
                                  TSaveAllResult &Result);
    void BuildControls();
    void MakeViews();
    void MakeViewsInTurns();
    void ShowPending();
    void PlaceBodyView();
    void PassKeysToDocument();
    // Everything of the shown message goes, the body view keeps its page.
    // For a message to follow, the header block and the page strip stay
    // shown: hidden and shown again they would resize the body view twice
    // and make the engine lay out the old page for nothing.
    void ResetView(bool MessageFollows = false);
    void ShowEmptyPage();
    void BuildHeader();
    void ShowHeaderPage(const QString &Html);
    void FitHeader();
    void ApplyHeaderHeight();
    void BodyLinkClicked(const QUrl &Url);
    void HeaderLinkClicked(const QUrl &Url);
    void MarkActive(int Index);
    void PageCellSelected(int Page);
    void AddAttachmentPages();
    void RemoveAttachmentPages();
    void RemoteBlocked(int Count);
    void ShowMenu(QMenu *Menu, TMailWebView *View, const QPoint &At);
    void ShowHeaderMenu(const QPoint &At);
    // The header's attachment link a URL names; -1 for none.
    int AttachmentIndexOf(const QUrl &Url) const;
    bool AttachmentPageShown() const;

    QWidget *pnBack = nullptr;
    QWidget *FHeaderPlace = nullptr; // the views' places until they are made
    QWidget *FBodyPlace = nullptr;
    std::function<void()> FPendingShow;
    QString FWholePartsError;
    TMailWebView *HeaderHTML = nullptr;
    QFrame *pnRemote = nullptr;      // the bar saying web pictures were blocked
    QLabel *lbRemote = nullptr;
    QPushButton *btnRemote = nullptr;
    QStackedWidget *pgMail = nullptr;
    TMailWebView *BodyHTML = nullptr;
    QPlainTextEdit *BodyText = nullptr;
    QPlainTextEdit *HeadersText = nullptr;
    TPageGrid *MailTabs = nullptr;
    TMailAttachmentTapeFrame *Attachments = nullptr;
    QList<TMailAttachmentFrame *> FAttachPages; // pages of pgMail
    QMenu *pmView = nullptr;
    QMenu *pmHeader = nullptr;
    QMenu *pmAttach = nullptr;
    int FMenuAttach = -1; // the attachment of the open attachment menu
    TMailInfoImageTask *FImageTask = nullptr; // child object

    bool FNoMail = true;
    bool FNavigated = false; // a message (or none) was given to Navigate, or a state page shown
    bool FContactMode = false;
    int FActiveAttach = -1;
    int FBodyLoads = 0;
    int FLabelPictures = 0;
    int FHeaderContent = 0; // the measured height of the header page
    QString FHeaderHtml;
    QString FBodyHtml;
    QString FSourceHtml; // the message's HTML body as made for the preview
    std::function<void(int)> FOnAttachmentSelected;
    // Cleared first thing in the destructor: answers of the views that come
    // while the frame goes find it gone.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
