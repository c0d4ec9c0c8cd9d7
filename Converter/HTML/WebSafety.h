#pragma once
// The one set of browser-engine settings for pages that come from outside
// (messages, HTML files, web pages): shown or printed, never allowed to act.
// The mail preview's profile and the renderer's profile both use it.
class QWebEngineProfile;

// JavaScript, plugins, storage, local-file access and error pages off; no
// cookie taken or sent; nothing kept on disk.
void RestrictWebProfile(QWebEngineProfile *Profile);
