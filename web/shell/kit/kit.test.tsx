// @vitest-environment jsdom
import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { Button, Card, Input, Modal, pressable, RadioGroup, Select } from ".";
import { OPTIONS_BEFORE_USE } from "./Select";

afterEach(cleanup);

describe("Button", () => {
  test.each([
    [{}, "waves-effect btn"],
    [{ variant: "secondary" as const }, "waves-effect btn-flat"],
    [
      { variant: "danger" as const, size: "lg" as const },
      "waves-effect btn btn-danger red btn-large",
    ],
    [
      { variant: "ghost" as const, size: "sm" as const, className: "blue right" },
      "waves-effect btn-flat blue right",
    ],
  ])("%o has class %s", (props, classes) => {
    const { getByRole } = render(<Button {...props}>Go</Button>);
    expect(getByRole("button").className).toBe(classes);
  });

  test("never submits its form unless asked to", () => {
    const submit = vi.fn((event: Event) => event.preventDefault());
    const { getByText, container } = render(
      <form>
        <Button>Plain</Button>
        <Button type="submit">Save</Button>
      </form>,
    );
    container.querySelector("form")!.addEventListener("submit", submit);
    fireEvent.click(getByText("Plain"));
    expect(submit).not.toHaveBeenCalled();
    fireEvent.click(getByText("Save"));
    expect(submit).toHaveBeenCalledTimes(1);
  });
});

describe("Input and Select", () => {
  test("an error marks the input invalid and shows the message under it", () => {
    const { container, rerender } = render(
      <Input label="IČO" className="col s6" name="ico" error="Invalid IČO" />,
    );
    const box = container.firstElementChild!;
    const input = box.querySelector("input")!;
    expect(box.className).toBe("input-field col s6");
    expect(input.className).toBe("invalid");
    expect(input.name).toBe("ico");
    expect(box.querySelector(`label[for="${input.id}"]`)?.className).toBe("active");
    expect(box.querySelector("span.helper-text.red-text")?.textContent).toBe("Invalid IČO");

    rerender(<Input label="IČO" className="col s6" name="ico" />);
    expect(input.getAttribute("class")).toBeNull();
    expect(box.querySelector(".helper-text")).toBeNull();
  });

  test.each([
    ["Input", (error?: string) => <Input name="ico" error={error} />],
    ["Select", (error?: string) => <Select options={[]} error={error} />],
    ["RadioGroup", (error?: string) => <RadioGroup name="status" options={[]} error={error} />],
  ])("%s keeps the line of its message whether or not one shows", (_, draw) => {
    const { container, rerender } = render(draw());
    const line = container.querySelector(".field-message");
    expect(line?.parentElement).toBe(container.firstElementChild);
    expect(line?.childNodes).toHaveLength(0);
    rerender(draw("Invalid"));
    expect(container.querySelector(".field-message")).toBe(line);
    expect(line?.querySelector(".helper-text")?.textContent).toBe("Invalid");
    rerender(draw());
    expect(container.querySelector(".field-message")).toBe(line);
    expect(line?.childNodes).toHaveLength(0);
  });

  test("only an empty date input is marked empty, so the style sheet can hide today's date", () => {
    const { container, rerender } = render(<Input type="date" value="" onChange={() => {}} />);
    const input = container.querySelector("input")!;
    expect(input.hasAttribute("data-empty")).toBe(true);
    rerender(<Input type="date" value="2026-01-31" onChange={() => {}} />);
    expect(input.hasAttribute("data-empty")).toBe(false);
    rerender(<Input type="text" value="" onChange={() => {}} />);
    expect(input.hasAttribute("data-empty")).toBe(false);
  });

  test("each instance binds its label to its own input", () => {
    const { container } = render(
      <>
        <Input label="A" />
        <Input label="B" />
      </>,
    );
    const [a, b] = Array.from(container.querySelectorAll("input"));
    expect(a.id).not.toBe(b.id);
    expect(container.querySelector(`label[for="${b.id}"]`)?.textContent).toBe("B");
  });

  test("Select lists its options in order and marks errors", () => {
    const { container } = render(
      <Select
        label="Client"
        error="Required"
        defaultValue="2"
        options={[
          { value: "1", label: "Alpha" },
          { value: "2", label: "Beta" },
        ]}
      />,
    );
    const select = container.querySelector("select")!;
    expect(select.className).toBe("browser-default custom-select invalid");
    expect(Array.from(select.options).map((o) => [o.value, o.textContent])).toEqual([
      ["1", "Alpha"],
      ["2", "Beta"],
    ]);
    expect(select.value).toBe("2");
    expect(container.querySelector("label")?.className).toBe("active select-label");
  });

  test.each(["focus", "mouseDown"] as const)(
    "a long list draws only the chosen option until the select gets %s",
    (event) => {
      const options = Array.from({ length: OPTIONS_BEFORE_USE + 1 }, (_, i) => ({
        value: i + 1,
        label: `Client ${i + 1}`,
      }));
      const { container } = render(<Select value="7" onChange={() => {}} options={options} />);
      const select = container.querySelector("select")!;
      const texts = () => Array.from(select.options).map((o) => o.textContent);
      expect(texts()).toEqual(["Client 7"]);
      expect(select.value).toBe("7");
      fireEvent[event](select);
      expect(texts()).toHaveLength(OPTIONS_BEFORE_USE + 1);
      expect(texts()[0]).toBe("Client 1");
      expect(select.value).toBe("7");
    },
  );
});

describe("Modal", () => {
  test("draws nothing while closed; Escape and the backdrop ask to close only while open", () => {
    const onClose = vi.fn();
    const { container, rerender } = render(
      <Modal isOpen={false} onClose={onClose} title="Delete">
        body
      </Modal>,
    );
    expect(container.innerHTML).toBe("");
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();

    rerender(
      <Modal isOpen onClose={onClose} title="Delete" size="lg" footer={<button>OK</button>}>
        body
      </Modal>,
    );
    expect(container.querySelector(".simple-modal")?.className).toBe(
      "simple-modal simple-modal-lg",
    );
    expect(container.querySelector("h4.simple-modal-title")?.textContent).toBe("Delete");
    expect(container.querySelector(".simple-modal-footer button")).not.toBeNull();
    expect(document.body.style.overflow).toBe("hidden");

    fireEvent.keyDown(document, { key: "Enter" });
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.click(container.querySelector(".simple-modal-backdrop")!);
    fireEvent.click(container.querySelector(".simple-modal-body")!);
    expect(onClose).toHaveBeenCalledTimes(2);

    rerender(
      <Modal isOpen={false} onClose={onClose} title="Delete">
        body
      </Modal>,
    );
    expect(document.body.style.overflow).toBe("");
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  test("keeps the keyboard focus inside while open and gives it back to the opener", () => {
    function Page({ open, footer = true }: { open: boolean; footer?: boolean }) {
      return (
        <>
          <button>Opener</button>
          <button>Row behind</button>
          <Modal
            isOpen={open}
            onClose={() => {}}
            title="Delete"
            footer={
              footer && (
                <>
                  <a href="#!">Cancel</a>
                  <button disabled>Busy</button>
                  <button>Delete</button>
                </>
              )
            }
          />
        </>
      );
    }
    const { getByText, getByRole, rerender } = render(<Page open={false} />);
    getByText("Opener").focus();
    rerender(<Page open />);
    const focused = () => document.activeElement?.textContent;
    expect(focused()).toBe("Cancel");
    const tab = (shiftKey = false) =>
      fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey });
    tab();
    expect(focused()).toBe("Delete");
    tab();
    expect(focused()).toBe("Cancel");
    tab(true);
    expect(focused()).toBe("Delete");
    getByText("Row behind").focus();
    expect(focused()).toBe("Cancel");

    rerender(<Page open={false} />);
    expect(focused()).toBe("Opener");

    // Without a control the dialog itself holds the focus.
    rerender(<Page open footer={false} />);
    expect(document.activeElement).toBe(getByRole("dialog"));
    tab();
    expect(document.activeElement).toBe(getByRole("dialog"));
  });

  test("of two open dialogs the later one holds the focus", () => {
    const { getByText, rerender } = render(
      <Modal isOpen onClose={() => {}} title="A" footer={<button>A1</button>} />,
    );
    expect(document.activeElement?.textContent).toBe("A1");
    const both = (second: boolean) => (
      <>
        <Modal isOpen onClose={() => {}} title="A" footer={<button>A1</button>} />
        <Modal isOpen={second} onClose={() => {}} title="B" footer={<button>B1</button>} />
      </>
    );
    rerender(both(true));
    expect(document.activeElement?.textContent).toBe("B1");
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(document.activeElement?.textContent).toBe("B1");
    rerender(both(false));
    expect(document.activeElement).toBe(getByText("A1"));
  });

  test("page scrolling stays locked while another dialog is still open", () => {
    const { rerender } = render(
      <>
        <Modal isOpen onClose={() => {}} title="A" />
        <Modal isOpen onClose={() => {}} title="B" />
      </>,
    );
    rerender(
      <>
        <Modal isOpen onClose={() => {}} title="A" />
        <Modal isOpen={false} onClose={() => {}} title="B" />
      </>,
    );
    expect(document.body.style.overflow).toBe("hidden");
    cleanup();
    expect(document.body.style.overflow).toBe("");
  });
});

describe("pressable", () => {
  test("Enter and Space on the element run its action; other keys and keys of a control inside it do not", () => {
    const action = vi.fn();
    const { getByRole, getByText } = render(
      <div {...pressable(action, "link")}>
        Row <button>Inner</button>
      </div>,
    );
    const row = getByRole("link");
    expect(row.tabIndex).toBe(0);
    fireEvent.keyDown(row, { key: "Enter" });
    fireEvent.keyDown(row, { key: " " });
    fireEvent.keyDown(row, { key: "a" });
    fireEvent.keyDown(getByText("Inner"), { key: "Enter" });
    expect(action).toHaveBeenCalledTimes(2);
    fireEvent.click(row);
    expect(action).toHaveBeenCalledTimes(3);
  });
});

describe("Card and RadioGroup", () => {
  test("Card carries its title and padding marker", () => {
    const onClick = vi.fn();
    const { container } = render(
      <Card className="hoverable" title="Recent" padding="none" onClick={onClick}>
        x
      </Card>,
    );
    const card = container.firstElementChild as HTMLElement;
    expect(card.className).toBe("card hoverable");
    expect(card.querySelector(".card-title.grey-text.text-darken-1 > h3")?.textContent).toBe(
      "Recent",
    );
    expect(card.querySelector(".card-content")?.className).toBe("card-content p-0");
    fireEvent.click(card);
    expect(onClick).toHaveBeenCalled();
  });

  test("RadioGroup checks the option equal to its value and reports changes", () => {
    const onChange = vi.fn();
    const { container } = render(
      <RadioGroup
        label="Country"
        name="locale"
        value="cz"
        onChange={onChange}
        error="Pick one"
        options={[
          { value: "sk", label: "Slovakia" },
          { value: "cz", label: "Czechia" },
        ]}
      />,
    );
    const radios = Array.from(container.querySelectorAll<HTMLInputElement>('input[type="radio"]'));
    expect(radios.map((r) => [r.name, r.value, r.checked])).toEqual([
      ["locale", "sk", false],
      ["locale", "cz", true],
    ]);
    fireEvent.click(radios[0]);
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(container.querySelector('.helper-text[data-error="Pick one"]')?.textContent).toBe(
      "Pick one",
    );
  });
});
