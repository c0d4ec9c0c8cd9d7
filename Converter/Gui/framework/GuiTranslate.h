#pragma once
// Translation of windows, frames and menus through the gettext catalog
// (domain "default"), the one way every window is translated. A window is
// built with its English texts; TranslateComponent then shows each text in
// the current language and can run again after a change of language.
//
// What it translates: window titles, tool tips, the texts of labels,
// buttons, group boxes, tabs, menus and actions, and the placeholder texts
// of edits. The first text it meets in such a place is taken as the
// English original. A text that code changes afterwards belongs to that
// code from then on (file names, subjects, counters): the walk leaves it
// alone, and the code sets it again in its own Translate().
#include <QObject>

// Translates Root and every object below it.
void TranslateComponent(QObject *Root);
// Keeps an object's own texts out of every walk (its children are still
// translated): for controls that show data.
void SetTranslationIgnored(QObject *Object, bool Ignored = true);
