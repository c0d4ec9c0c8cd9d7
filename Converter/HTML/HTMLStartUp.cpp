#include "HTMLStartUp.h"

#include "HTMProp.h"
#include "HtmlRenderEngine.h"
#include "MailPageRenderer.h"
#include "RouteTask.h"

void RegisterHTMLModules()
{
    RegisterHtmlRenderScheme();
    SetMailRendererFactory([](THTMLConvertProperties *Properties) -> std::unique_ptr<IMailPageRenderer> {
        return std::make_unique<TMailHCLTask>(Properties);
    });
}
