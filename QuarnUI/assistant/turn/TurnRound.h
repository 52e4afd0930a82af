#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuarnCore/AI/AssistantConversation.h"
#include "QuarnCore/AI/AssistantDecoder.h"
#include "QuarnCore/AI/AssistantScene.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnUI/assistant/AssistantModel.h"

namespace quarn {

// What the commands of one model reply share while they are applied to the
// working copy. Lives for one round; nothing of it is kept but through the
// one commit, the chat and the results.
struct TurnRound {
    using ToolResult = AssistantConversation::ToolResult;
    // Builds a result after the commit, from the committed project and its groups.
    using Builder = std::function<std::string(const Project&, const std::vector<SceneGroup>&)>;
    struct Pending {
        ToolCall call;
        Builder build;
    };
    struct Exchange {
        std::string prompt;
        AssistantReply reply;
    };

    AssistantModel* assistant = nullptr;
    const AssistantContext* context = nullptr;
    std::vector<std::string> fonts; // installed families and the stand-ins counted installed
    std::vector<SceneGroup> groups; // the groups the model saw
    std::vector<Uuid> lastAtStart;  // the assistant's last groups when the round began
    Uuid replyID;
    std::string prompt;
    std::optional<std::string> checkPrompt;

    std::vector<AssistantDecoder::Decoded> commands;
    std::vector<AssistantDecoder::Rejected> rejected;
    std::vector<Exchange> extras;

    Project work;
    Project::IDSet selection;
    Rect2 selectionBounds = Rect2::empty;
    bool changed = false;
    std::vector<Uuid> createdPaths;
    std::vector<Uuid> createdGroups;
    std::vector<Uuid> touchedPaths;
    std::vector<std::pair<Uuid, AssistantIntent>> intents;
    std::vector<ToolResult> results;
    std::vector<Pending> pending;
    // What the artwork and relief phases made, by command index.
    std::size_t index = 0; // of the command being applied
    std::map<std::size_t, std::vector<VectorPath>> artwork;
    std::map<std::size_t, std::string> artworkFailures;
    std::map<std::size_t, AssistantReliefResult> reliefs;
    std::map<std::size_t, std::string> reliefFailures;
    // Groups that target resolution formed, by id, for later commands of the round.
    std::map<Uuid, SceneGroup> formed;

    void note(const std::string& text) const {
        if (assistant) assistant->note(text);
    }
    void result(const ToolCall& call, std::string text) { results.push_back({call, std::move(text)}); }
    void later(const ToolCall& call, Builder build) { pending.push_back({call, std::move(build)}); }
    // Whether any decoded command of the round draws a new group.
    bool draws() const;
};

// The command cases; each returns whether it succeeded (the decoder's notes
// are reported only then). None of them waits.
namespace turnCommands {
bool drawing(const AssistantDecoder::Decoded& decoded, TurnRound& round);
bool jobProposal(const AssistantDecoder::Decoded& decoded, TurnRound& round);
bool suggestToolpath(const AssistantDecoder::Decoded& decoded, TurnRound& round);
bool transformGroup(const AssistantDecoder::Decoded& decoded, TurnRound& round);
bool deleteGroup(const AssistantDecoder::Decoded& decoded, TurnRound& round);
bool combine(const AssistantDecoder::Decoded& decoded, TurnRound& round);
bool modifySelection(const AssistantDecoder::Decoded& decoded, TurnRound& round);
bool artwork(const AssistantDecoder::Decoded& decoded, TurnRound& round);
bool relief(const AssistantDecoder::Decoded& decoded, TurnRound& round);
// "selection" or "selected", ignoring case and surrounding spaces and tabs.
bool isSelectionRef(std::string_view reference);
// The groups the references name, each once; with grouping, loose paths
// among them are gathered into one new group of the working copy.
std::vector<SceneGroup> resolveTargets(const std::vector<std::string>& refs, bool grouping, TurnRound& round);
// The last assistant row at or after the turn's own row.
std::optional<std::size_t> targetItem(const AssistantModel& assistant, const Uuid& replyID);
// Deleted paths leave the toolpaths that named them.
void dropFromToolpaths(Project& work, const Project::IDSet& gone);
// Every case the round knows; false for a command it failed.
bool apply(const AssistantDecoder::Decoded& decoded, TurnRound& round);
} // namespace turnCommands

} // namespace quarn
