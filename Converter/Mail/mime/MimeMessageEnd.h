#pragma once
// Where a message parsed from a source ends, as a fact of its structure: a
// message is whole when its outermost structure has ended (the closing
// boundary of its outermost multipart; a message of one part at the end of
// its source). A source that ends before that (a download cut off, a
// preview's bound) ends inside some of its parts: the last part it holds and
// every part that encloses it; the parts that a boundary line followed in
// full ended before it and are whole.
#include <QtGlobal>
#include <functional>

struct _GMimeObject;

namespace MimeMessageEnd {

// Up to n bytes of the parsed source from pos (the positions the parser's
// streams give); fewer at its end, -1 when they cannot be read.
using TReadAt = std::function<qsizetype(qint64 pos, char *to, qsizetype n)>;

// Whether a source of size bytes ends inside the part: a leaf whose content
// runs to the end, or whose content is followed by a boundary line that the
// source does not hold to its line end (that line may be the start of more
// content); a multipart whose closing boundary it does not hold; an
// enclosed message whose body it ends inside.
bool EndsInside(_GMimeObject *obj, qint64 size, const TReadAt &read);

// Whether the message whose body part is body ended within the source: its
// outermost multipart closed (for a body that is an enclosed message: that
// message's header ended and then its own structure, inward), or
// the body is one part (oneEnds: whether a single part ends where its
// source does, true for a whole file, false for a file's start) whose
// base64 or quoted-printable text did not stop inside a group or escape.
bool StructureEnded(_GMimeObject *body, qint64 size, const TReadAt &read, bool oneEnds);

// Whether a leaf's header block ended within the source (its content
// begins before the source's end): a part whose header the source ends in
// may read as another kind of part than it is.
bool HeaderEnded(_GMimeObject *obj, qint64 size);

} // namespace MimeMessageEnd
