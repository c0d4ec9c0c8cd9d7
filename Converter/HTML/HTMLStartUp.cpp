/*
 * Connects the HTML renderer to the program: it registers the page scheme and gives the mail layer
 * a factory for its page renderer. Each object made owns one mail task and passes the mail layer's
 * callbacks on to it.
 */
#include "HTMLStartUp.h"

#include "HTMProp.h"
#include "HtmlRenderEngine.h"
#include "MailPageRenderer.h"
#include "RouteTask.h"

namespace {

// The mail route as the mail layer sees it.
class TMailRouteRenderer : public IMailPageRenderer
{
public:
    explicit TMailRouteRenderer(THTMLConvertProperties *Properties) : FRoute(Properties) {}
    // The reference is valid only while this object lives.
    TCustomTask &RendererTask() override { return FRoute; }
    void SetOnGetStrings(TGetStringsEvent E) override { FRoute.SetOnGetStrings(std::move(E)); }
    void SetOnGetStream(TGetStreamEvent E) override { FRoute.SetOnGetStream(std::move(E)); }
    void SetOnGetImage(TGetImageEvent E) override { FRoute.SetOnGetImage(std::move(E)); }

private:
    TMailHCLTask FRoute;
};

} // namespace

void RegisterHTMLModules()
{
    RegisterHtmlRenderScheme();
    SetMailRendererFactory([](THTMLConvertProperties *Properties) -> std::unique_ptr<IMailPageRenderer> {
        return std::make_unique<TMailRouteRenderer>(Properties);
    });
}
