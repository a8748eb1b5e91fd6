import { useState } from "react";
import { User } from "lucide-react";
import { cx } from "../../ui/cx";
import { initialOf } from "./labels";

export interface AvatarProps {
  avatarUrl?: string | null;
  name?: string | null;
  /** Used for the letter when there is no name (members). */
  email?: string | null;
  size?: number;
  className?: string;
}

/**
 * A person's picture, else the first letter, else a person icon. The picture
 * is loaded without a referrer, so its host learns nothing about the app.
 */
export function Avatar({ avatarUrl, name, email, size = 28, className }: AvatarProps) {
  const [failedUrl, setFailedUrl] = useState<string | null>(null);
  const url = avatarUrl && avatarUrl !== failedUrl ? avatarUrl : null;
  const letter = initialOf(name, email);
  return (
    <span className={cx("vt-avatar", className)} style={{ width: size, height: size }} aria-hidden="true">
      {url ? (
        <img src={url} alt="" referrerPolicy="no-referrer" onError={() => setFailedUrl(url)} />
      ) : letter ? (
        <span className="vt-avatar__letter" style={{ fontSize: Math.round(size * 0.42) }}>
          {letter}
        </span>
      ) : (
        <User size={Math.round(size * 0.5)} />
      )}
    </span>
  );
}
