/*
 * Holds a PDF's information texts, which count as the user's own once they differ from the
 * defaults.
 */
#include "PDFInfoProp.h"

TPDFInfoProperties::TPDFInfoProperties(QObject *Parent)
    : QObject(Parent), FAuthor(QString::fromLatin1(kPDFCompanyName)), FCreator(QString::fromLatin1(kPDFCompanyName)),
      FProducer(QString::fromLatin1(kPDFCompanyName))
{
}

bool TPDFInfoProperties::IsInfo() const
{
    const QString company = QString::fromLatin1(kPDFCompanyName);
    // An Author cleared to empty counts as not given, just like "Halvenport".
    return (!FAuthor.isEmpty() && FAuthor != company) || !FTitle.isEmpty() || !FSubject.isEmpty() ||
           !FKeywords.isEmpty() || (!FCreator.isEmpty() && FCreator != company);
}

// Copies field by field because a QObject cannot be assigned; the parent stays.
void TPDFInfoProperties::Assign(const TPDFInfoProperties &Source)
{
    FAuthor = Source.FAuthor;
    FCreator = Source.FCreator;
    FKeywords = Source.FKeywords;
    FSubject = Source.FSubject;
    FTitle = Source.FTitle;
    FProducer = Source.FProducer;
}
