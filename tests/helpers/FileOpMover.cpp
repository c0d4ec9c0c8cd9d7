// Test helper: moves every file of a folder into another with the file
// operation, printing one line before each file, so that a test can kill it
// at a moment of its choosing and check what the files look like then.
//   FileOpMover SOURCE DEST [cross-device]
// A name already in DEST is overwritten: that is how a move interrupted
// after its copy was in place, but before the source went, is finished.
// Exit code 0 when every file was moved.
#include "FileOperation.h"

#include <QDir>

#include <cstdio>
#include <unistd.h>

namespace {

class TOverwrite : public IFileOpQuestions
{
public:
    TFileOpConflict AskConflict(const QString &, const QString &, bool &ApplyToAll) override
    {
        ApplyToAll = true;
        return TFileOpConflict::Overwrite;
    }
    bool AskDeletePermanently(const QString &, const QString &) override { return false; }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: FileOpMover SOURCE DEST [cross-device]\n");
        return 2;
    }
    const QString source = QFile::decodeName(argv[1]);
    const QString dest = QFile::decodeName(argv[2]);
    TFileOperation::SetSimulateCrossDevice(argc > 3 && qstrcmp(argv[3], "cross-device") == 0);
    QStringList files;
    for (const QString &name : QDir(source).entryList(QDir::Files, QDir::Name))
        files << source + u'/' + name;
    TOverwrite answers;
    TFileOperation op(TFileOpKind::Move, dest, &answers);
    const auto results = op.Run(files, [](int Done, int, const QString &) {
        // Unbuffered: the test counts these lines while the run goes on.
        const QByteArray line = QByteArray::number(Done) + '\n';
        return ::write(1, line.constData(), size_t(line.size())) == line.size();
    });
    int failed = 0;
    for (const TFileOpItemResult &r : results) {
        if (r.Status != TFileOpStatus::Done) {
            std::fprintf(stderr, "%s\n", qPrintable(r.Error));
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
