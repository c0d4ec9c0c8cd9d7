#pragma once
// Our reader of TNEF streams ("winmail.dat"): the legacy attributes and the
// MAPI property blocks of the message, its recipient table and its
// attachments (an embedded message becomes a property set of its own) are
// read into the same property sets as an MSG file, so that bodies, dates and
// attachments follow the same rules.
//
// Every length and count read from the data is checked against what is left
// of it before anything is allocated, and embedded messages nest only a few
// levels deep. The stream is read where it lies: attributes the reader does
// not use are skipped, and an attachment's data above
// TMapiProperty::LazyValueBytes stays in the source (the property's Source
// reads it when it is handed out).
#include "outlook/ExtSMMSG.h"

#include <QByteArray>
#include <memory>

class TMailByteSource;

// The TNEF signature, a 32-bit little-endian number at the stream's start.
inline constexpr quint32 TnefSignature = 0x223E9F78;

// Reads a TNEF stream (starting with the signature at At of the source) into
// Set, which is cleared first; false when the data is not TNEF or not one
// attribute after the signature can be read. Damage further on ends the
// reading and keeps everything read before it. An attachment whose data
// the stream ends before or inside carries Damage; Set carries it when the
// stream ends inside an attribute (attachments after it may be missing).
// Named properties get the ids 0x8000 and above in the order they are first
// met, and Named (when given) receives their map in the layout of an MSG
// file. A message attached to the item has ids and a map of its own (its
// set's Named), shared by the messages inside it. EMsgStructureError when
// bytes the stream holds cannot be read (the file changed), or a value the
// reader keeps in memory is larger than TMapiProperty::MaxHeldValueBytes.
bool ReadTnefProperties(const std::shared_ptr<const TMailByteSource> &source, qint64 at, TMapiPropertySet &set,
                        TNamedPropertyStreams *named = nullptr);
// The same over bytes held in memory.
bool ReadTnefProperties(const QByteArray &data, TMapiPropertySet &set, TNamedPropertyStreams *named = nullptr);
