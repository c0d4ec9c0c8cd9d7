#pragma once
// Takes the active content out of a message's HTML body before it goes into
// a page that is written to disk: whatever opens that file later (a browser,
// another program) must not run anything the sender put there.
//
// A tolerant tag scanner, not a parser: text outside tags, comments and
// unknown markup pass unchanged; broken or unterminated tags are dealt with
// the way browsers read them, so that nothing slips through by a missing
// quote or ">".
//
// Removed: script elements with their content; iframe elements with their
// content (their content is never shown by a browser that has frames);
// the tags of object, embed, applet, param, frame and frameset (fallback
// content between them stays); meta elements that refresh or redirect;
// every event-handler attribute (on...); attributes whose value is a
// script address (javascript:, vbscript:, livescript:, data:text/html,
// also when hidden by blanks, control characters or character references);
// style attributes holding script expressions.
// Remote pictures and links are kept as they are.
#include <QString>

QString ScrubActiveHtml(const QString &Html);

// The same, and with nothing left that would make a reader fetch anything
// from outside the page by showing it: link and base elements go, and so
// does every address but a data one or a jump inside the page in an
// attribute that is fetched (src, background, poster, data, href but a
// link's, ...), every srcset, and in style sheets and style attributes every
// @import, every url() but a data one and every quoted web or file address.
// Links stay. For a page handed to a program that would fetch by itself
// while internet access is off.
QString ScrubRemoteHtml(const QString &Html);
