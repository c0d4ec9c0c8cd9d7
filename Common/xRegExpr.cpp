/*
 * Compiles a user's pattern once with PCRE2 and runs bounded searches with it. The constructor
 * either fills FCode or leaves it null with FError set; Match tests FCode first, so an object that
 * did not compile finds nothing. A successful search copies the offsets into FGroups and the
 * subject into FSubject, and the Captured methods read just these two. Match rewrites them and the
 * match data in FCode, so searches on one object must not overlap.
 */
#include "xRegExpr.h"

// Has to stand before pcre2.h, which takes its function names and types from it. With 16-bit units
// the library reads QString data in place, and its offsets are QString indexes.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

struct TUserRegExpr::TCode
{
    pcre2_code *Code = nullptr;
    pcre2_match_context *Context = nullptr;
    pcre2_match_data *Data = nullptr;
    // The PCRE2 free functions ignore null, so the half-built object of the out-of-memory return
    // is released as well.
    ~TCode()
    {
        pcre2_match_data_free(Data);
        pcre2_match_context_free(Context);
        pcre2_code_free(Code);
    }
};

TUserRegExpr::TUserRegExpr(const QString &Pattern)
{
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // Broken surrogates in a subject make no match instead of an error.
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern.utf16()), PCRE2_SIZE(Pattern.size()),
                                     PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &errorCode, &errorOffset, nullptr);
    if (!code) {
        PCRE2_UCHAR buffer[256];
        const int n = pcre2_get_error_message(errorCode, buffer, sizeof(buffer) / sizeof(buffer[0]));
        FError = n > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), n) : QStringLiteral("invalid pattern");
        FError += QStringLiteral(" at ") + QString::number(qulonglong(errorOffset));
        return;
    }
    auto compiled = std::make_unique<TCode>();
    compiled->Code = code;
    compiled->Context = pcre2_match_context_create(nullptr);
    compiled->Data = pcre2_match_data_create_from_pattern(code, nullptr);
    if (!compiled->Context || !compiled->Data) {
        FError = QStringLiteral("out of memory");
        return;
    }
    pcre2_set_match_limit(compiled->Context, MatchLimit);
    pcre2_set_depth_limit(compiled->Context, DepthLimit);
    uint32_t captures = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
    FGroupCount = int(captures) + 1;
    FCode = std::move(compiled);
}

TUserRegExpr::~TUserRegExpr() = default;

TUserRegExpr::TMatchResult TUserRegExpr::Match(const QString &Subject, qsizetype From, bool NotEmpty)
{
    // Cleared ahead of every early return, so after a failed search Captured answers an empty
    // string instead of the previous match.
    FGroups.clear();
    FSubject.clear();
    if (!FCode || From < 0 || From > Subject.size())
        return mrNoMatch;
    const int rc = pcre2_match(FCode->Code, reinterpret_cast<PCRE2_SPTR>(Subject.utf16()), PCRE2_SIZE(Subject.size()),
                               PCRE2_SIZE(From), NotEmpty ? PCRE2_NOTEMPTY : 0, FCode->Data, FCode->Context);
    if (rc == PCRE2_ERROR_NOMATCH)
        return mrNoMatch;
    if (rc < 0) // a limit was reached (or the search failed otherwise)
        return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT
                   ? mrLimit
                   : mrNoMatch;
    const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(FCode->Data);
    // rc is the highest group that took part plus one. For "(a)|(b)" on "a" it is 2 while
    // FGroupCount is 3, so group 2 is stored as -1, 0 and the list still has an entry for each
    // group.
    for (int i = 0; i < FGroupCount; ++i) {
        const PCRE2_SIZE start = ovector[2 * i];
        const PCRE2_SIZE end = ovector[2 * i + 1];
        if (i >= rc || start == PCRE2_UNSET || end < start)
            FGroups.append({-1, 0});
        else
            FGroups.append({qsizetype(start), qsizetype(end - start)});
    }
    FSubject = Subject;
    return mrMatch;
}

QString TUserRegExpr::Captured(int Group) const
{
    const qsizetype start = CapturedStart(Group);
    return start < 0 ? QString() : FSubject.mid(start, CapturedLength(Group));
}

qsizetype TUserRegExpr::CapturedStart(int Group) const
{
    return Group >= 0 && Group < FGroups.size() ? FGroups[Group].first : -1;
}

qsizetype TUserRegExpr::CapturedLength(int Group) const
{
    return CapturedStart(Group) < 0 ? 0 : FGroups[Group].second;
}
