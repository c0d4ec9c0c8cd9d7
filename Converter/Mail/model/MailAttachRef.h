#pragma once
// Whether a picture reference of a message's HTML page names one of the
// message's parts.
#include "model/MailMsgIntf.h"

// Src names Attach when it is "cid:" + its content id, "\htmlbase " + its
// content id or file name, a path whose last name is its file name, its
// content location, or the percent-decoded form of that location; all
// compared without regard to case. Empty ids, names and locations match
// nothing.
bool IsAttachReferencedBy(const QString &Src, IMailAttach &Attach);
