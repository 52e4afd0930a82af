/*
 * Defines the settings offered for 3D roughing: how much material to leave, what happens around
 * the model and along its flat border, and how deep that floor goes. The strategy returns them for
 * display and looks up the chosen values by descriptor key, so keys and choice values are a
 * contract with that code.
 */
#include "QuarnCore/Relief/Relief3DRoughingStrategy.h"

#include "QuarnCore/Relief/ReliefRaster.h"

namespace quarn {

const ParameterDescriptor Relief3DRoughingStrategy::allowance = ParameterDescriptor::length(
    "allowance", "Leave on surface", ReliefRaster::allowanceDefault, ParameterDescriptor::Range{0, 10},
    "Material left on the surface for the finishing pass.", std::nullopt, "Clearing");

// The value board is matched literally in hiddenParameters, so renaming it here means changing it
// there too.
const ParameterDescriptor Relief3DRoughingStrategy::clearAround = ParameterDescriptor::choice(
    "clearAround", "Clear around the model", {{"off", "Off"}, {"board", "Whole board"}}, "off",
    "Whole board lowers everything around the model to a flat floor.",
    "With Whole board the model stands up from a flat floor. Off cuts only the model itself.", "Background");

const ParameterDescriptor Relief3DRoughingStrategy::clearEdges = ParameterDescriptor::choice(
    "clearEdges", "Model edges",
    {{"shape", "Clear to the model's shape"}, {"frame", "Keep the model's frame"}}, "shape",
    "With Whole board: clear the model's flat border too, or keep it as a raised plate.",
    "The flat border of the model's picture (its plinth) is cleared away too, so only the raised shape stands up. "
    "Keep the frame to leave that border as a raised plate at its own height.",
    "Background");

// Zero is both the default and the lower limit, and withZero gives it the meaning Model's base
// instead of a floor without depth.
const ParameterDescriptor Relief3DRoughingStrategy::backgroundDepth =
    ParameterDescriptor::length("backgroundDepth", "Floor depth", 0, ParameterDescriptor::Range{0, 500},
                                "How deep the floor around the model is cut.",
                                "Model's base cuts the floor at the model's deepest point, so the model stands fully "
                                "proud.",
                                "Background")
        .withZero(ParameterDescriptor::ZeroAuto{"Model's base", "Depth", 3.0});

} // namespace quarn
