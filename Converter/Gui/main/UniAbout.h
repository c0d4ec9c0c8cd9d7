#pragma once
// The About box: the program's title, version and web site over the
// About picture flanked by two wings, with a "Contact Us" button and a
// cross. TUniAboutDialog is the program-wide About-box class
// (AboutDialogClass), registered by RegisterUniAbout.
#include "framework/UserInfo.h"
#include "framework/cmSvgMsg.h"

#include <QImage>
#include <functional>

class QLabel;

// The texts of the box.
class TRegInfo
{
public:
    // Version from the program's build (VersionText), the application's
    // title, the product's web-site host.
    TRegInfo();
    QString Version() const { return FVersion; }
    QString Caption() const { return FCaption; }
    QString WebSite() const { return FWebSite; }

    // A build version ("1.2.3") as four numbers ("1.2.3.0"); "-" when the
    // build has none.
    static QString VersionText(const QString &BuildVersion);

private:
    QString FVersion;
    QString FCaption;
    QString FWebSite;
};

class TUniAboutDlg : public TCustomSVGMessageDialog
{
    Q_OBJECT
public:
    // The modal result that would call the contact event; none of the
    // window's controls ends with it.
    static constexpr int ResultYes = 6;
    static const QString WebSiteHost;
    static const QString ContactPage;

    explicit TUniAboutDlg(QWidget *Parent = nullptr);
    ~TUniAboutDlg() override;

    // Shows the box modally; calls OnContactEmail when it ended with
    // ResultYes. Answers the modal result.
    static int Execute(const std::function<void()> &OnContactEmail);

    int ShiftX() const { return FShiftX; }
    const QImage &Composed() const { return FLayout; }
    TCloseButton *CloseButton() const { return FBtnClose; }
    QLabel *CaptionLabel() const { return FCaptionLabel; }
    QLabel *VersionLabel() const { return FVersionLabel; }
    QLabel *WebSiteLabel() const { return FWebSiteLabel; }

    QRect GetElementRect(const QString &Name) override;

protected:
    QString GetResourceName() override { return QStringLiteral("QUENLOABOUT"); }
    void LayoutControls() override;
    void PaintPicture(QPainter &Canvas) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void ComposeLayout();
    void AddTexts();

    QImage FLayout;                  // the composed picture: wings and card
    TCloseButton *FBtnClose = nullptr; // a child of the window
    int FShiftX = 0;
    bool FComposed = false;
    QLabel *FCaptionLabel = nullptr;
    QLabel *FVersionLabel = nullptr;
    QLabel *FWebSiteLabel = nullptr;
};

// The launcher: the About-box class of the program.
class TUniAboutDialog : public TBaseAboutForm
{
    Q_OBJECT
public:
    static int Execute(const std::function<void()> &OnContactEmail = {});
};

// Module registration: makes TUniAboutDialog the program's About box.
void RegisterUniAbout();
