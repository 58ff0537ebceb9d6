// @vitest-environment jsdom
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import * as icons from "./icons";
import { CopyIcon, SpeakerIcon, TranslateIcon } from "./selectionIcons";

function svgOf(markup: string) {
  const holder = document.createElement("div");
  holder.innerHTML = markup;
  return holder.querySelector("svg")!;
}

describe("icon set", () => {
  const all = Object.entries(icons);

  it("has the 44 icons", () => {
    expect(all).toHaveLength(44);
  });

  it.each(all)("%s is a hidden, filled outline of the default size", (_name, Icon) => {
    const svg = svgOf(renderToStaticMarkup(<Icon className="x" />));
    const size = _name === "ColumnsIcon" ? "16" : "20";
    expect(svg.getAttribute("width")).toBe(size);
    expect(svg.getAttribute("height")).toBe(size);
    expect(svg.getAttribute("fill")).toBe("currentColor");
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    expect(svg.getAttribute("focusable")).toBe("false");
    expect(svg.getAttribute("class")).toBe("x");
    expect(svg.querySelectorAll("[stroke]")).toHaveLength(0);
    expect(svg.querySelectorAll("path").length).toBeGreaterThan(0);
  });

  it("takes a size and its own view boxes", () => {
    expect(svgOf(renderToStaticMarkup(<icons.TrashIcon size={15} />)).getAttribute("width")).toBe("15");
    expect(svgOf(renderToStaticMarkup(<icons.TrashIcon />)).getAttribute("viewBox")).toBe("0 0 256 256");
    expect(svgOf(renderToStaticMarkup(<icons.ReminderMarkIcon />)).getAttribute("viewBox")).toBe(
      "0 0 1024 1024",
    );
    expect(svgOf(renderToStaticMarkup(<icons.ColumnsIcon />)).getAttribute("viewBox")).toBe(
      "73.142857 73.142857 877.714286 877.714286",
    );
  });

  it.each<[string, (weight?: string) => string, string]>([
    ["BellIcon", (weight) => renderToStaticMarkup(<icons.BellIcon weight={weight} />), "fill"],
    ["CheckIcon", (weight) => renderToStaticMarkup(<icons.CheckIcon weight={weight} />), "bold"],
    ["DotsIcon", (weight) => renderToStaticMarkup(<icons.DotsIcon weight={weight} />), "bold"],
    ["PlusIcon", (weight) => renderToStaticMarkup(<icons.PlusIcon weight={weight} />), "bold"],
    ["PushPinIcon", (weight) => renderToStaticMarkup(<icons.PushPinIcon weight={weight} />), "fill"],
    ["CloseIcon", (weight) => renderToStaticMarkup(<icons.CloseIcon weight={weight} />), "bold"],
  ])("%s draws its second weight, and its regular form for an unknown one", (_name, draw, second) => {
    expect(draw(second)).not.toBe(draw());
    expect(draw("heavy")).toBe(draw());
    expect(draw("regular")).toBe(draw());
  });

  it.each([CopyIcon, SpeakerIcon, TranslateIcon])(
    "selection icon %# is stroked on the 24-unit grid",
    (Icon) => {
      const svg = svgOf(renderToStaticMarkup(<Icon />));
      expect(svg.getAttribute("viewBox")).toBe("0 0 24 24");
      expect(svg.getAttribute("width")).toBe("16");
      expect(svg.getAttribute("fill")).toBe("none");
      expect(svg.getAttribute("stroke")).toBe("currentColor");
      expect(svg.getAttribute("aria-hidden")).toBe("true");
    },
  );
});
