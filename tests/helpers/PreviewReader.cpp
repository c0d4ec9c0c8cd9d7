// Reads a mail file as the preview reads it and prints what it got and the
// peak memory of the process:
//
//   PreviewReader FILE
//   subject S html H text T cut C peak KB
//
// The preview's memory test runs it on its own, so that the peak is the
// preview's.
#include "message/FileMailMsg.h"
#include "message/MailPreviewRead.h"

#include <QCoreApplication>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: PreviewReader FILE\n");
        return 2;
    }
    InitializeMailModules();
    const TMailPreviewContent content = ReadMailPreview(QString::fromLocal8Bit(argv[1]));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("subject %s html %lld text %lld cut %d peak %ld\n",
                qPrintable(content.Msg ? content.Msg->Subject().replace(u' ', u'_') : QStringLiteral("-")),
                qint64(content.Html.size()), qint64(content.Text.size()), int(content.HtmlCut || content.TextCut),
                usage.ru_maxrss);
    return 0;
}
