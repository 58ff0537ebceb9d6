import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent } from "react";
import { useManagedListReorder } from "../controls/ManagedListReorder";
import { useFocusBack } from "../controls/useFocusBack";
import { DragHandleIcon, EyeIcon, EyeSlashIcon, TrashIcon } from "../icons/icons";
import type { CategoryEntry } from "../services/records";
import { categoryManagerDirty } from "../services/unsavedWork";
import { categoryColour, UNCATEGORISED_COLOUR } from "../tasks/categories";
import type { PaneKit } from "./paneKit";
import { PlusCircleIcon } from "./paneIcons";
import { SettingsTexts as T } from "./texts";

const leaveOnEnter = (event: KeyboardEvent<HTMLInputElement>) => {
  if (event.key === "Enter" && !event.nativeEvent.isComposing) event.currentTarget.blur();
};

// The rows as shown: in the dropped order while there is one; a category it does not name yet
// (one added meanwhile) follows at the end.
function shownRows(categories: readonly CategoryEntry[], pending: readonly string[] | null): CategoryEntry[] {
  if (!pending) return [...categories];
  const byName = new Map(categories.map((category) => [category.originalName, category]));
  const named = pending
    .map((name) => byName.get(name))
    .filter((category): category is CategoryEntry => !!category);
  return [...named, ...categories.filter((category) => !pending.includes(category.originalName))];
}

export function CategoryManager({
  kit,
  categories,
  onDraftChange,
}: {
  kit: PaneKit;
  categories: readonly CategoryEntry[];
  onDraftChange: (dirty: boolean) => void;
}) {
  const { busy, controller } = kit;
  const [names, setNames] = useState<Record<string, string>>({});
  const [adding, setAdding] = useState(false);
  const addRef = useRef<HTMLButtonElement>(null);
  useFocusBack(adding, addRef);
  const [newName, setNewName] = useState("");
  const [pendingOrder, setPendingOrder] = useState<string[] | null>(null);
  const newRef = useRef<HTMLInputElement>(null);
  const dropAdd = useRef(false);
  const rows = shownRows(categories, pendingOrder);

  const dirty = categoryManagerDirty({ categories, nameDrafts: names, adding, dragOrder: pendingOrder });
  const reported = useRef(onDraftChange);
  reported.current = onDraftChange;
  useEffect(() => reported.current(dirty), [dirty]);
  useEffect(() => () => reported.current(false), []);
  useEffect(() => {
    if (adding) newRef.current?.focus();
  }, [adding]);

  const reorder = useManagedListReorder({
    count: rows.length,
    onReorder: (from, to) => {
      if (from === to || from < 0 || to < 0 || from >= rows.length || to >= rows.length) return;
      const order = rows.map((row) => row.originalName);
      const [moved] = order.splice(from, 1);
      order.splice(to, 0, moved);
      setPendingOrder(order);
      void controller.reorderCategories(order).then((result) => {
        if (result.ok) kit.showMessage("success", "新位置已保存");
      });
    },
  });

  const rename = (category: CategoryEntry) => {
    const text = (names[category.originalName] ?? category.displayName).trim();
    if (text === "" || text === category.displayName) return;
    void controller.renameCategory(category.originalName, text).then((result) => {
      if (result.ok) kit.showMessage("success", "名称已保存");
    });
  };

  const leaveAdding = () => {
    if (dropAdd.current) return;
    const name = newName.trim();
    setAdding(false);
    setNewName("");
    if (name === "") return;
    void controller.addCategory(name).then((result) => {
      if (result.ok) kit.showMessage("success", "已新增分类");
    });
  };

  return (
    <section className="settings-pane is-current">
      <div className={reorder.settling ? "category-manager is-settling" : "category-manager"}>
        <div className="category-list" ref={reorder.listRef as React.RefObject<HTMLDivElement>}>
          {rows.map((category, index) => {
            const offset = reorder.offsetOf(index);
            const dragged = offset !== undefined;
            const style: CSSProperties = {
              transform: `translateY(${dragged ? offset : reorder.shiftOf(index)}px)`,
              ...(dragged ? { zIndex: 2 } : {}),
            };
            // An empty colour is none chosen: the default colour of the name.
            const colour = {
              "--category-color": category.color || categoryColour(category.originalName),
            } as CSSProperties;
            const name = names[category.originalName] ?? category.displayName;
            return (
              <div
                key={category.originalName}
                className={dragged ? "managed-category is-dragging" : "managed-category"}
                style={style}
              >
                <span className="category-dot" aria-hidden="true" style={colour} />
                <input
                  className="settings-input category-name-input"
                  aria-label={`${category.displayName}名称`}
                  maxLength={20}
                  value={name}
                  disabled={busy}
                  onChange={(event) => {
                    const value = event.currentTarget.value;
                    setNames((all) => ({ ...all, [category.originalName]: value }));
                  }}
                  onBlur={() => rename(category)}
                  onKeyDown={leaveOnEnter}
                />
                <button
                  type="button"
                  className="drag-handle"
                  aria-label={`拖动排序${category.displayName}`}
                  onPointerDown={(event) => reorder.beginDrag(event, index)}
                >
                  <DragHandleIcon size={16} />
                </button>
                <button
                  type="button"
                  className="icon-action visibility-toggle"
                  aria-label={`${category.hidden ? "显示" : "隐藏"}${name}`}
                  aria-pressed={category.hidden}
                  disabled={busy}
                  onClick={() => {
                    const hidden = !category.hidden;
                    void controller.setCategoryHidden(category.originalName, hidden).then((result) => {
                      if (result.ok) kit.showMessage("success", hidden ? "已隐藏" : "已显示");
                    });
                  }}
                >
                  {category.hidden ? <EyeSlashIcon size={17} /> : <EyeIcon size={17} />}
                </button>
                {!category.builtIn && (
                  <button
                    type="button"
                    className="icon-action category-delete"
                    aria-label={`删除分类${category.displayName}`}
                    disabled={busy}
                    onClick={() => {
                      if (kit.busy) return;
                      kit.confirm({
                        title: T.categoryDeleteConfirmTitle,
                        message: T.categoryDeleteConfirmMessage(category.displayName),
                        confirmLabel: T.delete,
                        danger: true,
                        onConfirm: async () => {
                          const result = await controller.deleteCategory(category.originalName);
                          if (result.ok) kit.showMessage("success", T.categoryDeleted);
                          return result.ok;
                        },
                      });
                    }}
                  >
                    <TrashIcon size={17} />
                  </button>
                )}
              </div>
            );
          })}
          {adding && (
            <div className="managed-category is-new" data-settings-own-escape="">
              <span
                className="category-dot"
                aria-hidden="true"
                style={{ "--category-color": UNCATEGORISED_COLOUR.replace(/\s/g, "") } as CSSProperties}
              />
              <input
                ref={newRef}
                className="settings-input category-name-input"
                aria-label="新分类名称"
                placeholder="分类名称"
                maxLength={20}
                value={newName}
                onChange={(event) => setNewName(event.currentTarget.value)}
                onBlur={leaveAdding}
                onKeyDown={(event) => {
                  if (event.key === "Escape" && !event.nativeEvent.isComposing) {
                    event.preventDefault();
                    event.stopPropagation();
                    dropAdd.current = true;
                    setNewName("");
                    setAdding(false);
                    return;
                  }
                  leaveOnEnter(event);
                }}
              />
            </div>
          )}
        </div>
        <div className="manager-actions">
          <button
            ref={addRef}
            type="button"
            className="secondary-button add-category-button"
            disabled={busy || adding}
            onClick={() => {
              dropAdd.current = false;
              setAdding(true);
            }}
          >
            <PlusCircleIcon size={18} />
            新增分类
          </button>
        </div>
      </div>
    </section>
  );
}
