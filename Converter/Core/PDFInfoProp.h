#pragma once
// The document information of a PDF output (author, title, ...), as the PDF
// options hold it and the PDF layer writes it into files.
#include <QObject>
#include <QString>

// The maker's name that stands in the information of the files the program
// writes unless the options name another.
inline constexpr const char *kPDFCompanyName = "Halvenport";

class TPDFInfoProperties : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Author READ Author WRITE SetAuthor)
    Q_PROPERTY(QString Creator READ Creator WRITE SetCreator)
    Q_PROPERTY(QString Keywords READ Keywords WRITE SetKeywords)
    Q_PROPERTY(QString Subject READ Subject WRITE SetSubject)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QString Producer READ Producer WRITE SetProducer)
public:
    // Author, Creator and Producer start as the maker's name, the rest empty.
    explicit TPDFInfoProperties(QObject *Parent = nullptr);

    QString Author() const { return FAuthor; }
    void SetAuthor(const QString &Value) { FAuthor = Value; }
    QString Creator() const { return FCreator; }
    void SetCreator(const QString &Value) { FCreator = Value; }
    QString Keywords() const { return FKeywords; }
    void SetKeywords(const QString &Value) { FKeywords = Value; }
    QString Subject() const { return FSubject; }
    void SetSubject(const QString &Value) { FSubject = Value; }
    QString Title() const { return FTitle; }
    void SetTitle(const QString &Value) { FTitle = Value; }
    QString Producer() const { return FProducer; }
    void SetProducer(const QString &Value) { FProducer = Value; }

    // Whether the user gave any information of his own: an Author or Creator
    // other than the maker's name, or a Title, Subject or Keywords. The
    // Producer does not count.
    bool IsInfo() const;
    void Assign(const TPDFInfoProperties &Source);

private:
    QString FAuthor;
    QString FCreator;
    QString FKeywords;
    QString FSubject;
    QString FTitle;
    QString FProducer;
};
