#pragma once
#include "Platform/FilePanels.h"

// A request for a picture to open, as the desk's import asks for one.
inline FilePanels::Request pictureRequest()
{
    FilePanels::Request request;
    request.title = QStringLiteral("选择题目图片");
    request.button = QStringLiteral("打开");
    request.filterName = QStringLiteral("图片");
    request.patterns = {QStringLiteral("*.png"), QStringLiteral("*.JPG")};
    return request;
}
