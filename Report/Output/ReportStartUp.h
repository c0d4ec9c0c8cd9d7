#pragma once
// The registrations of the report layer, run once at start-up after those of
// the layers below: the report layout class of the report options, the
// column formats, the report task with its writers (convert types 100 to
// 104), the built-in report style and the printer list of the print options.
void RegisterReportModules();
