#pragma once
// Request records of the message bus through which a publisher asks other
// parts for data. Each record is freed by DisposeCmdRequest, which the
// publisher inscribes for its subject.
#include <QString>

class TCustomProperties;

// "cmd.params.request": the arguments a command file puts around the
// generated keys; a subscriber may change Source and Params.
inline const QString SubjectCmdParamsRequest = QStringLiteral("cmd.params.request");

struct TCmdRequest
{
    TCustomProperties *FProperties = nullptr; // the job options, not owned
    QString Source;
    QString Params;

    // Source: the job's only file, else its base folder with "*.*", each
    // quoted for a POSIX shell.
    static TCmdRequest *Create(TCustomProperties *AProperties);
};

void DisposeCmdRequest(void *Data);
