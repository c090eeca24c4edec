/*
 * Polls the installed source until it first answers true, then keeps that answer without asking
 * again until set_source() resets it.
 */
#include "zandrel/end_request.h"

namespace end_request {

namespace {

std::function<bool()>& source()
{
    static std::function<bool()> s;
    return s;
}

bool g_asked = false;

}  // namespace

void set_source(std::function<bool()> asked)
{
    source() = std::move(asked);
    g_asked = false;
}

bool asked()
{
    if (!g_asked && source())
        g_asked = source()();
    return g_asked;
}

}  // namespace end_request
