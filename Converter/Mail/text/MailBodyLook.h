#pragma once
// The look a message's HTML gives its whole page: the background picture
// and colour and the text colour of its <body> element (its attributes
// background, bgcolor and text, the background and color declarations of
// its style attribute) and the rules its style sheets write for "body".
//
// A page that shows the message inside a page of its own (the message page
// with its header block above the body) takes that look off the message and
// gives it to the element that holds the body, so that a card of white text
// on a dark picture keeps its picture, and the header block keeps its own
// colours.
#include <QString>

// Takes the look off Html (the attributes and declarations are removed from
// its <body> tag, and its style sheets' "body" selectors become Container)
// and answers it as CSS declarations for the element that holds the body;
// empty when the body sets none. Picture addresses are written in single
// quotes ("background-image:url('cid:logo')"), so that a later replacement
// of the address sees a quoted reference.
QString TakeBodyLook(QString &Html, const QString &Container);
