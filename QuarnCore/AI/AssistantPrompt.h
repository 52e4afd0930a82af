#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuarnCore/AI/AssistantCommand.h"
#include "QuarnCore/AI/AssistantContext.h"
#include "QuarnCore/Project/Units.h"

// The texts the assistant sends to models: the chat model's system prompt and
// the image prompt for artwork, with the size phrases they share. Pure; every
// length comes in mm and is printed with one decimal at most (inches: two).
namespace quarn::AssistantPrompt {

// A width and a height, mm.
struct Size {
    double width = 0;
    double height = 0;
};

std::string system(const AssistantContext& context);
std::string artwork(std::string_view subject, bool creative, std::optional<Size> size, std::optional<Size> material,
                    Units units, AssistantCommand::ArtworkStyle style);
// "300 × 200 mm" or "11.81 × 7.87 in".
std::string size(double width, double height, Units units);
// Empty without both sizes; otherwise a paragraph ending in two line feeds.
std::string sizeNote(std::optional<Size> size, std::optional<Size> material, Units units);

// Sections of the system prompt.
std::string header(const AssistantContext& context);
std::string unitsNote(const JobSetup& job);
std::string laserMachine(const AssistantContext& context);
std::string routerMachine(const AssistantContext& context, std::string_view bits);
std::string designSection(const AssistantContext& context);
std::string templatesSection(const AssistantContext& context);

} // namespace quarn::AssistantPrompt
