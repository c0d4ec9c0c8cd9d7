#pragma once
// The rendering layer's start-up registrations.

// Registers the renderer's page scheme (before the application object is
// made) and installs the mail route as the renderer of paged mail output
// (SetMailRendererFactory). Runs once at start-up, after
// RegisterOutputModules().
void RegisterHTMLModules();
