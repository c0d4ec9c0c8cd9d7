#pragma once
// Which messages a mail job takes: texts the sender, a recipient, the
// subject or the body must contain, messages with or without attachments,
// and a date range. The filter also has a short command-line form,
// "sender=bob,attach=exclude".
#include "xTypes.h"

#include <QObject>
#include <QString>

using TDateTime = double;

class TMsgFilterProperties : public QObject
{
    Q_OBJECT
public:
    enum TMsgFilterAttachments { mfaAll = 0, mfaInclude = 1, mfaExclude = 2 };
    Q_ENUM(TMsgFilterAttachments)

private:
    Q_PROPERTY(QString Sender READ Sender WRITE SetSender)
    Q_PROPERTY(QString Recipient READ Recipient WRITE SetRecipient)
    Q_PROPERTY(QString Subject READ Subject WRITE SetSubject)
    Q_PROPERTY(QString Body READ Body WRITE SetBody)
    Q_PROPERTY(TMsgFilterAttachments Attachments READ Attachments WRITE SetAttachments)
    Q_PROPERTY(double FromDate READ FromDate WRITE SetFromDate)
    Q_PROPERTY(double ToDate READ ToDate WRITE SetToDate)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled STORED false)
    Q_PROPERTY(QString Cmd READ Cmd WRITE SetCmd STORED false)

public:
    QString Sender() const { return FSender; }
    void SetSender(const QString &Value) { FSender = Value; }
    QString Recipient() const { return FRecipient; }
    void SetRecipient(const QString &Value) { FRecipient = Value; }
    QString Subject() const { return FSubject; }
    void SetSubject(const QString &Value) { FSubject = Value; }
    QString Body() const { return FBody; }
    void SetBody(const QString &Value) { FBody = Value; }
    TMsgFilterAttachments Attachments() const { return FAttachments; }
    void SetAttachments(TMsgFilterAttachments Value) { FAttachments = Value; }
    // Local date-times; 0: no limit.
    TDateTime FromDate() const { return FFromDate; }
    void SetFromDate(TDateTime Value) { FFromDate = Value; }
    TDateTime ToDate() const { return FToDate; }
    void SetToDate(TDateTime Value) { FToDate = Value; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }
    // "sender=", "rcpt=", "subject=", "body=" and "attach=include|exclude"
    // items joined by ","; empty while the filter is off. The dates are
    // never part of it. Writing switches the filter on for a non-blank text
    // and sets the fields it names ("from" and "to" too, read as a date in
    // the user's locale or else in US English, 0 when neither reads it);
    // fields it does not name keep their values.
    QString Cmd() const;
    void SetCmd(const QString &Value);

private:
    QString FSender;
    QString FRecipient;
    QString FSubject;
    QString FBody;
    TMsgFilterAttachments FAttachments = mfaAll;
    TDateTime FFromDate = 0;
    TDateTime FToDate = 0;
    bool FEnabled = false;
};

// A date-time as the user's locale writes it, else as US English does;
// 0 when neither reads it.
TDateTime ReadLocaleDateTime(const QString &Text);
