#pragma once
// A file system too small for what a test writes: a tmpfs of a given size,
// mounted by the test in a mount namespace of its own, so that the mount is
// seen by nothing outside the test program.
//
// A test that needs one begins with WITH_PRIVATE_MOUNTS(): it runs the
// same test again in a child process started with TARROWIND_PRIVATE_MOUNTS
// set, whose main enters a mount namespace of its own before any thread
// exists (as root; otherwise in a user namespace of its own, where the
// system allows unprivileged ones). The child does the work and mounts
// TSmallDisk's; the parent reports its result. Where neither way is open
// the test is skipped, saying why.
#include <QString>

// Called by the test main before anything else: enters the namespace when
// TARROWIND_PRIVATE_MOUNTS is set.
void EnterPrivateMountsIfAsked();
// Whether this process may mount (it is the child, in its own namespace);
// Why says why not.
bool PrivateMountsReady(QString *Why = nullptr);

// What a test that needs the namespace does now.
enum class TMountStep {
    Go,   // this is the child, in its own namespace: do the work
    Done, // the parent: the child ran the test, its result is reported
    Skip  // no namespace can be had here (Why says why)
};
// In the parent: runs the current test in the child and reports a failure
// of it as this test's (with its output); Skip when the child skipped.
// In the child: Go, or Skip when it could not enter its namespace.
TMountStep PrivateMountsStep(QString &Why);

// The first statement of a test that mounts TSmallDisk's.
#define WITH_PRIVATE_MOUNTS()                                                                                         \
    do {                                                                                                              \
        QString why_;                                                                                                 \
        const TMountStep step_ = PrivateMountsStep(why_);                                                             \
        if (step_ == TMountStep::Done)                                                                                \
            return;                                                                                                   \
        if (step_ == TMountStep::Skip)                                                                                \
            GTEST_SKIP() << why_.toStdString();                                                                       \
    } while (false)

// A tmpfs of Bytes bytes (rounded up to whole pages) mounted on a new
// folder of the user's temporary folder, unmounted and removed when the
// object goes. Only in the child.
class TSmallDisk
{
public:
    explicit TSmallDisk(qint64 Bytes);
    ~TSmallDisk();
    TSmallDisk(const TSmallDisk &) = delete;
    TSmallDisk &operator=(const TSmallDisk &) = delete;

    bool Mounted() const { return FMounted; }
    // The mounted folder with a trailing "/".
    QString Path() const { return FPath; }
    // Bytes still free on it.
    qint64 Free() const;
    QString Error() const { return FError; }

private:
    QString FPath;
    bool FMounted = false;
    QString FError;
};
