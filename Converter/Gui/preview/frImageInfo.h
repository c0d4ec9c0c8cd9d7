#pragma once
// The picture preview ("ImageView" in the class registry): a thumbnail made
// on a worker thread in the upper part, and below it the file's name and
// type and what its header tells (size, resolution, date taken, camera,
// compression, pages, bits and colour model). Picture types that only an
// outside reader would decode show a page that says so instead of the
// thumbnail. Reading headers and drawing run on the GUI thread.
#include "framework/cmFrame.h"
#include "preview/frInfo.h"

#include <QImage>
#include <QMutex>
#include <QPointer>
#include <QSize>
#include <atomic>
#include <functional>
#include <memory>

class QLabel;

// Makes one thumbnail at a time on a worker; a newer request abandons the
// running one, whose result is dropped when it comes (generation numbers).
class TImageLoader : public QObject
{
    Q_OBJECT
public:
    // Pictures are decoded within this many megabytes.
    static constexpr int AllocationLimitMB = 256;
    // (Picture, Success): the thumbnail of the current file, or no picture
    // and false when the file gives none.
    using TReadyEvent = std::function<void(const QImage &Png, bool Success)>;

    explicit TImageLoader(QObject *Parent = nullptr);
    ~TImageLoader() override;

    // Starts the thumbnail of a file, abandoning the running one.
    void Open(const QString &FileName);
    // The box the thumbnail must fit; restarts the load of the current file.
    void SetSize(int WindowWidth, int WindowHeight);
    QSize Size() const;
    void SetOnReady(TReadyEvent E) { FOnReady = std::move(E); }
    int Generation() const { return FGeneration; }
    // Loads started (for tests of the debouncing).
    int Starts() const { return FStarts; }

private:
    void Start();

    // The box, shared with the running worker (which may outlive the
    // loader); its lock guards the two sizes.
    struct TBox
    {
        QMutex FLock;
        int FWindowWidth = 0;
        int FWindowHeight = 0;
        QSize Get()
        {
            const QMutexLocker lock(&FLock);
            return {FWindowWidth, FWindowHeight};
        }
    };
    std::shared_ptr<TBox> FBox = std::make_shared<TBox>();
    QString FFileName;
    int FGeneration = 0;
    int FStarts = 0;
    std::shared_ptr<std::atomic_bool> FCancel;
    TReadyEvent FOnReady;
};

// The upper part of the picture preview.
class TImageDetailFrame : public TCommonFrame
{
    Q_OBJECT
public:
    // Space kept free on every side.
    static constexpr int Margin = 16;
    explicit TImageDetailFrame(QWidget *Parent = nullptr);
    virtual void Open(const QString &FileName) = 0;
};

// Draws a picture centred, scaled with its proportions to fill the control.
class TImageView : public QWidget
{
    Q_OBJECT
public:
    explicit TImageView(QWidget *Parent = nullptr) : QWidget(Parent) {}
    void SetPicture(const QImage &Picture);
    const QImage &Picture() const { return FPicture; }
    // A text shown in place of a picture that cannot be shown (none: the
    // picture).
    void SetMessage(const QString &Text);
    const QString &Message() const { return FMessage; }

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    QImage FPicture;
    QString FMessage;
};

class TImageDetailMainFrame : public TImageDetailFrame
{
    Q_OBJECT
public:
    // A resize waits this long (on the GUI clock) for the next before the
    // thumbnail is made again for the new size.
    static constexpr int ResizeDelay = 200;
    // The placeholder shows when the thumbnail takes longer than this.
    static constexpr int LoadingDelay = 50;

    explicit TImageDetailMainFrame(QWidget *Parent = nullptr);
    ~TImageDetailMainFrame() override;
    void Open(const QString &FileName) override;

    TImageView *Image() const { return FImage; }
    TImageLoader *Loader() const { return FLoader; }
    const QImage &Placeholder() const { return FLoading; }
    bool ShowsPlaceholder() const;
    // Thumbnails shown so far.
    int Shown() const { return FShown; }

protected:
    void resizeEvent(QResizeEvent *Event) override;

private:
    void LoaderReady(const QImage &Png, bool Success);
    void OnLoadingTimer(QObject *, int);
    void OnResizeTimer(QObject *, int);
    void DrawPlaceholder();

    TImageView *FImage;
    TImageLoader *FLoader; // child object
    QImage FLoading;
    QString FLoadingTimer;
    QString FResizeTimer;
    int FShown = 0;
};

// The page shown for types that need an outside picture reader.
class TImageDetailIMFrame : public TImageDetailFrame
{
    Q_OBJECT
public:
    explicit TImageDetailIMFrame(QWidget *Parent = nullptr);
    void Open(const QString &FileName) override;
    // Whether the file's type is one that only the outside reader reads.
    static bool IsImageMagic(const QString &FileName);
    QLabel *Label() const { return FLabel; }

private:
    QLabel *FLabel;
};

class TImageInfoFrame : public TInfoFrame
{
    Q_OBJECT
public:
    static constexpr int InfoHeight = 311;
    // The details stand beside the picture when the frame is wide enough
    // for both: the details this wide, the picture at least MinPicture.
    static constexpr int InfoWidth = 330;
    static constexpr int MinPicture = 160;

    explicit TImageInfoFrame(QWidget *Parent = nullptr);
    ~TImageInfoFrame() override;

    void FileChanged(const QString &FileName) override;
    void Translate() override;

    TImageDetailFrame *DetailFrame() const { return FDetailFrame; }
    // The value label of that name ("lbImageSize", ...); none when unknown.
    QLabel *Value(const QString &Name) const;
    QString PagesCaption() const;
    // Whether the details stand beside the picture (else below it).
    bool DetailsBeside() const;
    // The space the picture gets.
    QSize PictureArea() const;

protected:
    void resizeEvent(QResizeEvent *Event) override;

private:
    void ClearValues();
    // Puts the details beside or below the picture for the frame's size.
    void ArrangeDetails();
    QLabel *AddRow(class QGridLayout *Grid, const QString &CaptionName, const QString &Caption,
                   const QString &ValueName);

    QWidget *pnBkgnd;
    QWidget *pnImage;
    QWidget *pnInfo;
    class QScrollArea *FInfoScroll = nullptr;
    class QBoxLayout *FImageLayout = nullptr;
    QLabel *lbPagesCaption = nullptr;
    QList<QLabel *> FValues;
    QPointer<TImageDetailFrame> FDetailFrame;
    bool FGifPages = false;
};

// Registers the frame in the class registry as "ImageView".
void RegisterImageView();
