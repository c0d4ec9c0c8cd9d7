#pragma once
// Regular expressions that users write (a capture in a name template, a
// page-break pattern) and that run over outside text (message bodies). They
// run in PCRE2 directly with a match limit and a depth limit, so that a
// hostile pattern or body ends in "no answer" after bounded work instead of
// stalling a job. Patterns and subjects are UTF-16 text; a subject with
// broken surrogates is still searched (its broken units match nothing).
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>

class TUserRegExpr
{
public:
    // Work limits of one search (PCRE2's match and depth limits). A search
    // that reaches one ends with mrLimit.
    static constexpr uint32_t MatchLimit = 5000000;
    static constexpr uint32_t DepthLimit = 50000;

    enum TMatchResult { mrMatch, mrNoMatch, mrLimit };

    // Compiles the pattern; an invalid one leaves the object invalid (every
    // search then answers mrNoMatch).
    explicit TUserRegExpr(const QString &Pattern);
    ~TUserRegExpr();
    TUserRegExpr(const TUserRegExpr &) = delete;
    TUserRegExpr &operator=(const TUserRegExpr &) = delete;

    bool IsValid() const { return FCode != nullptr; }
    // Why the pattern did not compile; empty for a valid one.
    QString ErrorText() const { return FError; }
    // The groups of a match, the whole match (group 0) included.
    int GroupCount() const { return FGroupCount; }

    // Searches Subject from From on (a UTF-16 index) for the first match.
    // With NotEmpty an empty match does not count. The groups of a match
    // are kept until the next search.
    TMatchResult Match(const QString &Subject, qsizetype From = 0, bool NotEmpty = false);
    // A group of the last match: its text, its start (-1 when the group did
    // not take part) and its length.
    QString Captured(int Group) const;
    qsizetype CapturedStart(int Group) const;
    qsizetype CapturedLength(int Group) const;

private:
    struct TCode;
    std::unique_ptr<TCode> FCode;
    QString FError;
    int FGroupCount = 0;
    QString FSubject; // of the last match
    QList<std::pair<qsizetype, qsizetype>> FGroups; // start, length
};
