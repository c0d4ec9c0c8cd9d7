/*
 * Holds one factory for the whole program: installing replaces it and creating a renderer calls
 * it, so installation must come first.
 */
#include "MailPageRenderer.h"

namespace {

TMailRendererFactory &Factory()
{
    static TMailRendererFactory factory;
    return factory;
}

} // namespace

void SetMailRendererFactory(TMailRendererFactory F)
{
    Factory() = std::move(F);
}

std::unique_ptr<IMailPageRenderer> CreateMailRenderer(THTMLConvertProperties *Properties)
{
    // Calling an empty std::function would throw std::bad_function_call; tested first, it yields
    // null and ends in the same exception as a factory returning null.
    std::unique_ptr<IMailPageRenderer> renderer = Factory() ? Factory()(Properties) : nullptr;
    if (!renderer)
        throw Exception(QStringLiteral("No renderer for paged mail output is installed"));
    return renderer;
}
